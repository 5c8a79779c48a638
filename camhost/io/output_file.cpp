// SPDX-License-Identifier: Apache-2.0
#include "camhost/io/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "camhost/io/each_index.h"
#include "camhost/io/file_io.h"
#include "camhost/io/input_error.h"
#include "camhost/io/printable.h"

namespace camhost {

namespace fs = std::filesystem;

namespace {

/* Flushed when it holds this much: JSONL lines stream out as the lot goes. */
constexpr size_t kBufferBytes = 1 << 16;
/* Bytes written between two starts of the disk's writeback. */
constexpr size_t kWritebackBytes = 4 << 20;

/* The temporary files not yet renamed into place, for the interrupt thread. */
std::mutex pending_lock;
std::vector<std::string> pending;
/* Set once they are removed: the process is ending, and no new one may appear. */
bool interrupted = false;

void forget_pending(const std::string &temporary)
{
	pending.erase(std::remove(pending.begin(), pending.end(), temporary), pending.end());
}

std::string shown(const std::string &path)
{
	return printable_text(path);
}

/* The mode a newly created file gets: 0666 less the umask. */
mode_t new_file_mode()
{
	static const mode_t mode = [] {
		const mode_t mask = umask(0);
		umask(mask);
		return static_cast<mode_t>(0666 & ~mask);
	}();
	return mode;
}

bool same_file(const existing_output &a, const existing_output &b)
{
	return a.device == b.device && a.inode == b.inode;
}

/*
 * The earlier file's pages in the page cache dropped now, while the output
 * is being made, rather than by the rename that replaces it, on the path
 * to the end: a lot's 30 MB of JSONL took the rename 3 ms to free. Only
 * the cache: the file stays as it is.
 */
void drop_cached_pages(const std::string &path)
{
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return;
	posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
	close(fd);
}

/* A NUL byte among the first bytes: no report camhost writes has one. */
bool holds_binary(const std::string &path)
{
	std::vector<uint8_t> head;
	uint64_t size = 0;
	constexpr uint32_t kLooked = 1 << 16;
	return read_regular_prefix(path, kLooked, head, size).empty() &&
	       std::find(head.begin(), head.end(), 0) != head.end();
}

} // namespace

std::vector<existing_output> existing_outputs(std::span<const output_name> outputs)
{
	std::vector<existing_output> found;
	std::vector<std::pair<const output_name *, fs::path>> resolved;
	for (const output_name &o : outputs) {
		struct stat st {
		};
		if (stat(o.path.c_str(), &st) == 0) {
			if (S_ISDIR(st.st_mode))
				throw input_error(o.option + " " + shown(o.path) +
						  ": a folder; name a file to write");
			if (S_ISREG(st.st_mode))
				found.push_back({ &o, uint64_t(st.st_dev), uint64_t(st.st_ino),
						  uint64_t(st.st_size) });
		}
		std::error_code ec;
		const fs::path where = fs::weakly_canonical(fs::absolute(o.path, ec), ec);
		for (const auto &[other, path] : resolved)
			if (!ec && path == where)
				throw input_error(other->option + " " + shown(other->path) +
						  " and " + o.option + " " + shown(o.path) +
						  " name the same file; give each output its own");
		resolved.emplace_back(&o, where);
	}
	for (size_t i = 0; i < found.size(); i++)
		for (size_t j = 0; j < i; j++)
			if (same_file(found[i], found[j]))
				throw input_error(found[j].name->option + " " +
						  shown(found[j].name->path) + " and " +
						  found[i].name->option + " " +
						  shown(found[i].name->path) +
						  " name the same file; give each output its own");
	return found;
}

void refuse_outputs_over_inputs(std::span<const existing_output> found,
				std::span<const std::string> input_files, uint64_t dump_bytes,
				unsigned jobs)
{
	if (found.empty())
		return;
	/* A lot may hold a million inputs: each looked at on the jobs' threads, the first named. */
	std::vector<uint8_t> output_of(input_files.size(), 0); /* 1 + the found output it is */
	for_each_index(input_files.size(), jobs, [&](size_t i) {
		struct stat st {
		};
		if (stat(input_files[i].c_str(), &st) != 0)
			return;
		const existing_output input{ nullptr, uint64_t(st.st_dev), uint64_t(st.st_ino), 0 };
		for (size_t k = 0; k < found.size(); k++)
			if (same_file(input, found[k])) {
				output_of[i] = uint8_t(k + 1);
				return;
			}
	});
	for (size_t i = 0; i < input_files.size(); i++)
		if (output_of[i]) {
			const existing_output &e = found[output_of[i] - 1u];
			throw input_error(e.name->option + " " + shown(e.name->path) +
					  ": is the input " + shown(input_files[i]) +
					  "; writing it would destroy the dump");
		}
	for (const existing_output &e : found)
		if (e.size == dump_bytes || holds_binary(e.name->path))
			throw input_error(
				e.name->option + " " + shown(e.name->path) +
				": holds binary data, as a dump does, and camhost writes "
				"reports only over reports; remove it or name another file");
}

void check_outputs(std::span<const output_name> outputs, std::span<const std::string> input_files,
		   uint64_t dump_bytes, unsigned jobs)
{
	refuse_outputs_over_inputs(existing_outputs(outputs), input_files, dump_bytes, jobs);
}

output_file::output_file(const output_name &name) : name_(name), target_(name.path)
{
	struct stat st {
	};
	if (stat(name.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
		fd_ = open(name.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
		if (fd_ < 0)
			fail(errno);
		return;
	}
	/* Beside the file a link points at, so that the link stays a link. */
	std::error_code ec;
	if (fs::is_symlink(name.path, ec))
		target_ = fs::weakly_canonical(name.path, ec).string();
	const fs::path target(target_);
	const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
	std::string pattern =
		(folder / ("." + target.filename().string() + ".camhost-XXXXXX")).string();
	{
		std::lock_guard<std::mutex> guard(pending_lock);
		if (interrupted)
			fail(EINTR);
		fd_ = mkostemp(pattern.data(), O_CLOEXEC);
		if (fd_ < 0)
			fail(errno);
		temporary_ = pattern;
		pending.push_back(temporary_);
	}
	const mode_t mode = S_ISREG(st.st_mode) ? st.st_mode & 07777 : new_file_mode();
	if (fchmod(fd_, mode) != 0)
		fail(errno);
	if (S_ISREG(st.st_mode))
		drop_cached_pages(target_);
}

output_file::~output_file()
{
	if (fd_ >= 0)
		close(fd_);
	if (temporary_.empty() || committed_)
		return;
	std::lock_guard<std::mutex> guard(pending_lock);
	unlink(temporary_.c_str());
	forget_pending(temporary_);
}

void output_file::fail(int error) const
{
	throw input_error((name_.option.empty() ? "" : name_.option + ": ") + "cannot write " +
			  shown(name_.path) + ": " + system_reason(error));
}

void output_file::write(std::string_view text)
{
	buffer_.append(text);
	if (buffer_.size() >= kBufferBytes)
		flush();
}

void output_file::flush()
{
	size_t done = 0;
	while (done < buffer_.size()) {
		const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			fail(errno);
		done += static_cast<size_t>(n);
	}
	unsynced_ += buffer_.size();
	buffer_.clear();
	/*
	 * The disk starts on what is written while the rest is being made, so
	 * that finish()'s fsync waits for the last part only. Advice: fsync
	 * still says whether it all reached the disk.
	 */
	if (!temporary_.empty() && unsynced_ >= kWritebackBytes) {
		sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
		unsynced_ = 0;
	}
}

void output_file::finish()
{
	flush();
	/* On disk before the rename, so that a crash cannot leave an empty file in its place. */
	if (!temporary_.empty() && fsync(fd_) != 0)
		fail(errno);
	const int fd = fd_;
	fd_ = -1;
	if (close(fd) != 0)
		fail(errno);
}

void commit_outputs(std::span<output_file *const> files)
{
	std::lock_guard<std::mutex> guard(pending_lock);
	for (output_file *f : files) {
		if (f->temporary_.empty())
			continue;
		if (rename(f->temporary_.c_str(), f->target_.c_str()) != 0)
			f->fail(errno);
		f->committed_ = true;
		forget_pending(f->temporary_);
	}
}

void replace_file(const std::string &path, const void *data, size_t size)
{
	output_file file({ "", path });
	file.write(std::string_view(static_cast<const char *>(data), size));
	file.finish();
	output_file *const files[] = { &file };
	commit_outputs(files);
}

void remove_pending_outputs() noexcept
{
	/* Camhost ends right after; an output about to be opened is refused (interrupted). */
	std::lock_guard<std::mutex> guard(pending_lock);
	for (const std::string &p : pending)
		unlink(p.c_str());
	pending.clear();
	interrupted = true;
}

} // namespace camhost

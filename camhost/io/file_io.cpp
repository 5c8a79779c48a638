// SPDX-License-Identifier: Apache-2.0
#include "camhost/io/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "camhost/io/input_error.h"

namespace camhost {

namespace {

[[noreturn]] void fail(const std::string &verb, const std::string &what, int error)
{
	throw input_error("cannot " + verb + " " + what + ": " + system_reason(error));
}

/* Closes a descriptor on every way out. */
class file_descriptor
{
public:
	explicit file_descriptor(int fd) : fd_(fd) {}
	~file_descriptor()
	{
		if (fd_ >= 0)
			close(fd_);
	}
	file_descriptor(const file_descriptor &) = delete;
	file_descriptor &operator=(const file_descriptor &) = delete;
	int get() const { return fd_; }
	/* Closes now; false, with errno set, when the close reports an error. */
	bool close_now()
	{
		const int fd = fd_;
		fd_ = -1;
		return close(fd) == 0;
	}

private:
	int fd_;
};

std::string not_regular(const struct stat &st)
{
	return S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
}

/*
 * A descriptor open for reading on a regular file, or -1 and the reason.
 * The type is looked at before the open, which would wait on a FIFO.
 */
int open_regular(const std::string &path, uint64_t &size, std::string &reason)
{
	struct stat st {
	};
	if (stat(path.c_str(), &st) != 0) {
		reason = system_reason(errno);
		return -1;
	}
	if (!S_ISREG(st.st_mode)) {
		reason = not_regular(st);
		return -1;
	}
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		reason = system_reason(errno);
		return -1;
	}
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		reason = S_ISREG(st.st_mode) ? system_reason(errno) : not_regular(st);
		close(fd);
		return -1;
	}
	size = static_cast<uint64_t>(st.st_size);
	return fd;
}

int open_regular(const std::string &path, const std::string &what, uint64_t &size)
{
	std::string reason;
	const int fd = open_regular(path, size, reason);
	if (fd < 0)
		throw input_error("cannot read " + what + ": " + reason);
	return fd;
}

/* Reads up to length bytes at offset: the count read, short at the end of the file; -1 with errno. */
ssize_t read_up_to(int fd, uint64_t offset, uint8_t *to, size_t length)
{
	size_t done = 0;
	while (done < length) {
		const ssize_t n =
			pread(fd, to + done, length - done, static_cast<off_t>(offset + done));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		if (n == 0)
			break;
		done += static_cast<size_t>(n);
	}
	return static_cast<ssize_t>(done);
}

/* Reads length bytes at offset; false at an early end of file. */
bool read_exactly(int fd, uint64_t offset, uint8_t *to, size_t length, const std::string &what)
{
	const ssize_t n = read_up_to(fd, offset, to, length);
	if (n < 0)
		fail("read", what, errno);
	return static_cast<size_t>(n) == length;
}

/* Writes all of data; false, with errno set, when a write fails. */
bool write_all(int fd, const void *data, size_t size)
{
	const auto *bytes = static_cast<const uint8_t *>(data);
	size_t done = 0;
	while (done < size) {
		const ssize_t n = write(fd, bytes + done, size - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

/* Temporary files and folders beside their targets: hidden, and short enough for any folder. */
constexpr char kTemporaryName[] = ".camhost-XXXXXX";

/* The folder a path lies in: "." for a bare name. */
std::string folder_of(const std::string &path)
{
	const std::string p = without_trailing_slashes(path);
	const size_t slash = p.find_last_of('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : p.substr(0, slash);
}

/* Absolute and without "." or "..", so that "-o ." names a folder that can be renamed. */
std::string absolute_path(const std::string &path)
{
	return without_trailing_slashes(
		std::filesystem::absolute(path).lexically_normal().string());
}

/* The old file's or folder's permissions where there is one; else full access less the umask. */
mode_t mode_for(const std::string &path, mode_t full, bool folder)
{
	struct stat st {
	};
	if (lstat(path.c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
		return st.st_mode & 07777;
	const mode_t mask = umask(0);
	umask(mask);
	return full & ~mask;
}

/* A temporary file unlinked on every way out unless kept. */
class removed_unless_kept
{
public:
	explicit removed_unless_kept(std::string path) : path_(std::move(path)) {}
	~removed_unless_kept()
	{
		if (!path_.empty())
			unlink(path_.c_str());
	}
	removed_unless_kept(const removed_unless_kept &) = delete;
	removed_unless_kept &operator=(const removed_unless_kept &) = delete;
	void keep() { path_.clear(); }

private:
	std::string path_;
};

/*
 * Removes everything the folder open at fd holds. Each entry is looked at
 * without following links, and a folder is opened with O_NOFOLLOW, so that
 * a link (even one swapped in meanwhile) is removed, never entered.
 */
bool remove_contents(int fd)
{
	const int listing = dup(fd);
	if (listing < 0)
		return false;
	DIR *dir = fdopendir(listing);
	if (!dir) {
		close(listing);
		return false;
	}
	std::vector<std::string> names;
	errno = 0;
	while (const dirent *entry = readdir(dir))
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.emplace_back(entry->d_name);
	const int read_error = errno;
	closedir(dir);
	if (read_error != 0) {
		errno = read_error;
		return false;
	}
	for (const std::string &name : names) {
		struct stat st {
		};
		if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
			return false;
		const bool folder = S_ISDIR(st.st_mode);
		if (folder) {
			const int raw = openat(fd, name.c_str(),
					       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			if (raw < 0)
				return false;
			file_descriptor inner(raw);
			if (!remove_contents(inner.get()))
				return false;
		}
		if (unlinkat(fd, name.c_str(), folder ? AT_REMOVEDIR : 0) != 0)
			return false;
	}
	return true;
}

} // namespace

std::string system_reason(int error)
{
	return strerror(error);
}

std::string without_trailing_slashes(std::string path)
{
	while (path.size() > 1 && path.back() == '/')
		path.pop_back();
	return path;
}

std::string regular_file_problem(const std::string &path, uint64_t &size)
{
	std::string reason;
	file_descriptor fd(open_regular(path, size, reason));
	return reason;
}

std::string read_regular_prefix(const std::string &path, uint32_t max, std::vector<uint8_t> &bytes,
				uint64_t &size)
{
	std::string reason;
	file_descriptor fd(open_regular(path, size, reason));
	if (!reason.empty())
		return reason;
	bytes.resize(size < max ? static_cast<size_t>(size) : max);
	const ssize_t n = read_up_to(fd.get(), 0, bytes.data(), bytes.size());
	if (n < 0)
		return system_reason(errno);
	/* A file that shrank while being read is read as it now is. */
	bytes.resize(static_cast<size_t>(n));
	return "";
}

uint64_t regular_file_size(const std::string &path, const std::string &what)
{
	uint64_t size = 0;
	file_descriptor fd(open_regular(path, what, size));
	return size;
}

std::vector<uint8_t> read_file_range(const std::string &path, const std::string &what,
				     uint64_t offset, uint32_t length)
{
	uint64_t size = 0;
	file_descriptor fd(open_regular(path, what, size));
	if (size < offset || size - offset < length)
		throw input_error(what + " has " + std::to_string(size) + " bytes; " +
				  std::to_string(length) + " are needed from byte " +
				  std::to_string(offset));
	std::vector<uint8_t> bytes(length);
	if (!read_exactly(fd.get(), offset, bytes.data(), length, what))
		throw input_error(what + " ended before byte " + std::to_string(offset + length) +
				  " while being read");
	return bytes;
}

std::string read_text_file(const std::string &path, const std::string &what)
{
	uint64_t size = 0;
	file_descriptor fd(open_regular(path, what, size));
	std::string text;
	/* The size from stat, so that a large file is not copied at every doubling. */
	text.reserve(size_t(std::min<uint64_t>(size, SIZE_MAX)));
	char chunk[65536];
	for (;;) {
		const ssize_t n = read(fd.get(), chunk, sizeof(chunk));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			fail("read", what, errno);
		if (n == 0)
			return text;
		text.append(chunk, static_cast<size_t>(n));
	}
}

void write_file(const std::string &path, const std::string &what, const void *data, size_t size)
{
	const int raw = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	if (raw < 0)
		fail("write", what, errno);
	file_descriptor fd(raw);
	/* A full disk can surface only at close on some file systems. */
	if (!write_all(fd.get(), data, size) || !fd.close_now())
		fail("write", what, errno);
}

staged_folder::staged_folder(const std::string &target, const std::string &what)
	: target_(absolute_path(target)), what_(what)
{
	struct stat st {
	};
	if (lstat(target_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
		throw input_error(what + ": " +
				  (S_ISLNK(st.st_mode)	 ? "a symbolic link"
				   : S_ISREG(st.st_mode) ? "a file"
							 : "a special file") +
				  ", not a folder");
	const std::string parent = folder_of(target_);
	std::error_code ec;
	std::filesystem::create_directories(parent, ec);
	if (ec)
		throw input_error(what + ": cannot create its folder " + folder_of(target) + ": " +
				  system_reason(ec.value()));
	stage_ = parent + "/" + kTemporaryName;
	const bool made = mkdtemp(stage_.data()) != nullptr;
	if (!made || chmod(stage_.c_str(), mode_for(target_, 0777, true)) != 0) {
		const int error = errno;
		if (made)
			rmdir(stage_.c_str());
		stage_.clear();
		throw input_error(what +
				  ": cannot create a folder beside it: " + system_reason(error));
	}
}

staged_folder::~staged_folder()
{
	if (!stage_.empty())
		remove_tree(stage_);
}

void staged_folder::commit()
{
	const auto refuse = [this](int error) {
		throw input_error(what_ +
				  ": cannot put the new folder in place: " + system_reason(error));
	};
	struct stat st {
	};
	if (lstat(target_.c_str(), &st) != 0) {
		if (errno != ENOENT || rename(stage_.c_str(), target_.c_str()) != 0)
			refuse(errno);
		stage_.clear();
		return;
	}
	if (!S_ISDIR(st.st_mode))
		refuse(ENOTDIR);
	/* One atomic swap where the file system offers it; else the old folder steps aside first. */
	if (renameat2(AT_FDCWD, stage_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
		if (errno != EINVAL && errno != ENOSYS)
			refuse(errno);
		std::string aside = folder_of(target_) + "/" + kTemporaryName;
		if (!mkdtemp(aside.data()))
			refuse(errno);
		if (rename(target_.c_str(), aside.c_str()) != 0) {
			const int error = errno;
			rmdir(aside.c_str());
			refuse(error);
		}
		if (rename(stage_.c_str(), target_.c_str()) != 0) {
			const int error = errno;
			rename(aside.c_str(), target_.c_str());
			refuse(error);
		}
		stage_ = aside;
	}
	/* stage_ now holds what the target held. */
	const std::string old = stage_;
	stage_.clear();
	if (!remove_tree(old)) {
		const int error = errno;
		throw input_error(what_ +
				  ": in place, but what it held could not be removed from " + old +
				  ": " + system_reason(error));
	}
}

bool remove_tree(const std::string &path)
{
	const int raw = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (raw < 0)
		return false;
	file_descriptor fd(raw);
	return remove_contents(fd.get()) && rmdir(path.c_str()) == 0;
}

bool write_stdout(const std::string &text)
{
	errno = 0;
	if (!text.empty() && fwrite(text.data(), 1, text.size(), stdout) != text.size())
		return false;
	return fflush(stdout) == 0 && !ferror(stdout);
}

void print_text(const std::string &text)
{
	if (!write_stdout(text))
		throw output_error("cannot write to standard output: " +
				   (errno ? system_reason(errno) : std::string("write failed")));
}

} // namespace camhost

// SPDX-License-Identifier: Apache-2.0
#include "bench/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/input_error.h"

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
	struct stat st{};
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
		const ssize_t n = pread(fd, to + done, length - done, static_cast<off_t>(offset + done));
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

} // namespace

std::string system_reason(int error)
{
	return strerror(error);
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
		throw input_error(what + " ended before byte " +
				  std::to_string(offset + length) + " while being read");
	return bytes;
}

std::string read_text_file(const std::string &path, const std::string &what)
{
	uint64_t size = 0;
	file_descriptor fd(open_regular(path, what, size));
	std::string text;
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
	const auto *bytes = static_cast<const uint8_t *>(data);
	size_t done = 0;
	while (done < size) {
		const ssize_t n = write(fd.get(), bytes + done, size - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			fail("write", what, errno);
		done += static_cast<size_t>(n);
	}
	/* A full disk can surface only at close on some file systems. */
	if (!fd.close_now())
		fail("write", what, errno);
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

// SPDX-License-Identifier: Apache-2.0
/*
 * camhost lot --with-library: the plug-in is loaded once, as the host
 * loads it, and its writable state saved. Each checking server forks one
 * long-lived worker and hands its socket to camhost, which sends it the
 * dumps itself. The worker runs dump after dump from that state (so that
 * the validity flags, module_info_t and the cached log level start afresh),
 * makes the host's calls, compares what they give with what the
 * independent decoder reads from the same OTP bytes, and sends its
 * findings back (dump_reply). A worker that crashes or overruns the dump
 * timeout is ended and replaced by its server, at camhost's word; nothing
 * of the check outlives camhost.
 */
#include "camhost/lot/lot.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "camhost/run/actuator_tables.h"
#include "camhost/io/elf_check.h"
#include "camhost/io/file_io.h"
#include "camhost/io/input_error.h"
#include "camhost/io/text_format.h"
#include "camhost/run/library_state.h"
#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"
#include "host/calls.h"
#include "host/export_dir.h"
#include "host/library.h"
#include "host/read_map.h"
#include "model/compare.h"
#include "platform/log_capture.h"
#include "platform/vendor_data_dir.h"

namespace camhost {

namespace fs = std::filesystem;

struct library_check_state {
	std::optional<sensor_host::library> library;
	const eeprom_lib_desc_t *desc = nullptr;
	const module_identity_t *identity = nullptr;
	std::optional<loaded_actuator> actuator;
	/* As they were right after loading and binding: what each dump starts from. */
	std::optional<library_state> plugin;
	std::optional<actuator_driver_table_t> table_at_load;
};

namespace {

/* A dump whose records differ everywhere would drown the summary. */
constexpr size_t kFindingsPerDump = 20;

std::vector<cross_finding> findings_of(const std::vector<record_difference> &differences)
{
	std::vector<cross_finding> findings;
	for (size_t k = 0; k < differences.size() && k < kFindingsPerDump; k++)
		findings.push_back(
			{ differences[k].field, differences[k].library, differences[k].model });
	if (differences.size() > kFindingsPerDump)
		findings.push_back({ "(more)",
				     std::to_string(differences.size() - kFindingsPerDump) +
					     " further differences",
				     "-" });
	return findings;
}

/* The side files the plug-in left in dir; none where it wrote nothing. */
std::vector<exported_file> exported_files(const family_layout &layout, const std::string &dir)
{
	std::vector<exported_file> files;
	for (const layout_export &e : layout.exports) {
		std::vector<uint8_t> bytes;
		uint64_t size = 0;
		const bool read =
			read_regular_prefix(dir + "/" + e.file, UINT32_MAX, bytes, size).empty();
		files.push_back({ &e, read ? std::optional(std::move(bytes)) : std::nullopt });
	}
	return files;
}

constexpr uint64_t kNever = UINT64_MAX;
/* A worker's findings are a few kilobytes (kFindingsPerDump); more is no result. */
constexpr size_t kMaxResultBytes = 1 << 20;
/* How long stop() waits for a server to stop its worker and leave before killing it. */
constexpr uint64_t kServerGraceNs = 5'000'000'000u;

double dump_timeout_seconds(const std::optional<std::string> &text)
{
	if (!text)
		return kDefaultDumpTimeout;
	char *end = nullptr;
	const double seconds = strtod(text->c_str(), &end);
	if (text->empty() || *end != '\0' || !std::isfinite(seconds) || !(seconds > 0))
		throw input_error(
			"--dump-timeout: expected a positive number of seconds, found \"" + *text +
			"\"");
	return seconds;
}

/* Saturated: converting a double beyond uint64_t's range is undefined. */
uint64_t seconds_to_ns(double seconds)
{
	const double ns = seconds * 1e9;
	return ns >= 0x1p64 ? kNever : static_cast<uint64_t>(ns);
}

uint64_t now_ns()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t deadline_after(uint64_t ns)
{
	const uint64_t now = now_ns();
	return ns > kNever - now ? kNever : now + ns;
}

/* poll's timeout for a deadline: -1 for none, else milliseconds rounded up. */
int poll_timeout_ms(uint64_t deadline)
{
	if (deadline == kNever)
		return -1;
	const uint64_t now = now_ns();
	if (now >= deadline)
		return 0;
	const uint64_t ms = (deadline - now + 999999u) / 1000000u;
	return ms > uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

/*
 * $TMPDIR when set, as for any temporary file; else memory (/dev/shm) where
 * there is one to write in, else /tmp. The plug-ins write a side file,
 * truncate it and write it again: on ext4, the truncation starts the disk
 * on it, and removing it after the dump waited for the disk, 0.1 ms of
 * every dump's 0.5.
 */
std::string temporary_folder()
{
	const char *dir = getenv("TMPDIR");
	if (dir && *dir)
		return dir;
	struct stat st {
	};
	constexpr const char *kMemory = "/dev/shm";
	if (stat(kMemory, &st) == 0 && S_ISDIR(st.st_mode) && access(kMemory, W_OK | X_OK) == 0)
		return kMemory;
	return "/tmp";
}

bool send_all(int fd, const void *data, size_t size)
{
	const char *p = static_cast<const char *>(data);
	while (size) {
		/* A peer that is gone is an error here, not a SIGPIPE for the whole of camhost. */
		const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		p += n;
		size -= size_t(n);
	}
	return true;
}

/*
 * A message is its length as a 32-bit number in host order, then its
 * bytes. Requests are images of at most the module's size
 * (library_check::begin) and results at most kMaxResultBytes.
 */
bool send_message(int fd, std::string_view text)
{
	const uint32_t size = static_cast<uint32_t>(text.size());
	return send_all(fd, &size, sizeof(size)) && send_all(fd, text.data(), text.size());
}

/* What a read waits for: its input, the stop pipe's closing, or the deadline; or its peer left. */
enum class waited { ready, stopped, timed_out, closed };

waited wait_readable(int fd, int stop, uint64_t deadline)
{
	for (;;) {
		pollfd p[2] = { { stop, POLLIN, 0 }, { fd, POLLIN, 0 } };
		const int n = poll(p, 2, poll_timeout_ms(deadline));
		if (n < 0 && errno == EINTR)
			continue;
		/* The stop pipe is never written: anything on it means its writer is gone. */
		if (n < 0 || p[0].revents)
			return waited::stopped;
		if (p[1].revents)
			return waited::ready;
		if (now_ns() >= deadline)
			return waited::timed_out;
	}
}

/* size bytes, each read only once there is something to read before the deadline. */
waited read_within(int fd, int stop, uint64_t deadline, char *data, size_t size)
{
	while (size) {
		const waited w = wait_readable(fd, stop, deadline);
		if (w != waited::ready)
			return w;
		const ssize_t n = read(fd, data, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return waited::closed;
		data += n;
		size -= size_t(n);
	}
	return waited::ready;
}

/*
 * A message of at most limit bytes (closed for a longer one); stop -1 and
 * deadline kNever when nothing but its peer's leaving can end the wait.
 */
waited receive_message(int fd, std::string &text, size_t limit, int stop = -1,
		       uint64_t deadline = kNever)
{
	uint32_t size;
	waited w = read_within(fd, stop, deadline, reinterpret_cast<char *>(&size), sizeof(size));
	if (w != waited::ready)
		return w;
	if (size > limit)
		return waited::closed;
	text.resize(size);
	return read_within(fd, stop, deadline, text.data(), size);
}

/*
 * A dump's reply to camhost, from its worker or, when the worker gave
 * none, from the checking process: the worker's times (0 from the checking
 * process), then the findings' three texts each. Numbers are in host order
 * (the processes are one camhost's), a text is its 32-bit length and its
 * bytes.
 */
struct dump_reply {
	std::vector<cross_finding> findings;
	uint64_t restore_ns = 0, call_ns = 0, compare_ns = 0;
};

template <class T> void put_number(std::string &out, T v)
{
	out.append(reinterpret_cast<const char *>(&v), sizeof(v));
}

void put_text(std::string &out, const std::string &text)
{
	put_number(out, static_cast<uint32_t>(text.size()));
	out += text;
}

std::string reply_text(const dump_reply &r)
{
	std::string out;
	for (const uint64_t ns : { r.restore_ns, r.call_ns, r.compare_ns })
		put_number(out, ns);
	put_number(out, static_cast<uint32_t>(r.findings.size()));
	for (const cross_finding &f : r.findings) {
		put_text(out, f.field);
		put_text(out, f.library);
		put_text(out, f.decoder);
	}
	return out;
}

/* Reads a reply's parts in order; one that does not fit fails it, and nothing is read past the end. */
class reply_reader
{
public:
	explicit reply_reader(std::string_view text) : rest_(text) {}

	template <class T> T number()
	{
		T v{};
		if (rest_.size() < sizeof(v)) {
			ok_ = false;
			return v;
		}
		memcpy(&v, rest_.data(), sizeof(v));
		rest_.remove_prefix(sizeof(v));
		return v;
	}

	std::string text()
	{
		const uint32_t size = number<uint32_t>();
		if (!ok_ || rest_.size() < size) {
			ok_ = false;
			return {};
		}
		std::string t(rest_.substr(0, size));
		rest_.remove_prefix(size);
		return t;
	}

	bool ok() const { return ok_; }
	bool whole() const { return ok_ && rest_.empty(); }

private:
	std::string_view rest_;
	bool ok_ = true;
};

std::optional<dump_reply> read_reply(std::string_view text)
{
	reply_reader in(text);
	dump_reply r;
	for (uint64_t *ns : { &r.restore_ns, &r.call_ns, &r.compare_ns })
		*ns = in.number<uint64_t>();
	const uint32_t count = in.number<uint32_t>();
	for (uint32_t k = 0; k < count && in.ok(); k++) {
		cross_finding f;
		f.field = in.text();
		f.library = in.text();
		f.decoder = in.text();
		r.findings.push_back(std::move(f));
	}
	if (!in.whole())
		return std::nullopt;
	return r;
}

/* One byte, and room for one descriptor: the message a descriptor travels in. */
struct descriptor_message {
	char byte = 0;
	iovec part = { &byte, 1 };
	alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
	msghdr header = {};

	descriptor_message()
	{
		header.msg_iov = &part;
		header.msg_iovlen = 1;
		header.msg_control = room;
		header.msg_controllen = sizeof(room);
	}
	descriptor_message(const descriptor_message &) = delete;
	descriptor_message &operator=(const descriptor_message &) = delete;
};

/* A descriptor handed over a Unix socket. */
bool send_descriptor(int channel, int fd)
{
	descriptor_message m;
	cmsghdr *c = CMSG_FIRSTHDR(&m.header);
	c->cmsg_level = SOL_SOCKET;
	c->cmsg_type = SCM_RIGHTS;
	c->cmsg_len = CMSG_LEN(sizeof(int));
	memcpy(CMSG_DATA(c), &fd, sizeof(fd));
	for (;;) {
		const ssize_t n = sendmsg(channel, &m.header, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		return n == 1;
	}
}

/* The descriptor send_descriptor handed over, close-on-exec here; -1 when none came. */
int receive_descriptor(int channel, int stop)
{
	if (wait_readable(channel, stop, kNever) != waited::ready)
		return -1;
	descriptor_message m;
	ssize_t n;
	while ((n = recvmsg(channel, &m.header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
	}
	const cmsghdr *c = n == 1 ? CMSG_FIRSTHDR(&m.header) : nullptr;
	if (!c || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS ||
	    c->cmsg_len != CMSG_LEN(sizeof(int)))
		return -1;
	int fd;
	memcpy(&fd, CMSG_DATA(c), sizeof(fd));
	return fd;
}

/*
 * What camhost asks of a checking process: a worker to send the dumps to,
 * or, after a dump that gave no reply in time or none at all, the end of
 * that worker and the dump's finding.
 */
constexpr std::string_view kStartWorker = "start";
constexpr std::string_view kEndedTimedOut = "ended: timed out";
constexpr std::string_view kEndedClosed = "ended: closed";
constexpr std::string_view kEndedNoResult = "ended: no result";
constexpr size_t kMaxRequestBytes = 64;

cross_finding gone_finding()
{
	return { "library", "the checking process is gone", "-" };
}

std::string failure(const std::string &why)
{
	dump_reply r;
	r.findings = { { "library", why, "-" } };
	return reply_text(r);
}

void reap(pid_t pid, int &status)
{
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
}

std::string dump_folder(const std::string &scratch, pid_t worker)
{
	return scratch + "/" + std::to_string(worker);
}

/*
 * What a dump can change outside its record, back to its load-time value:
 * the plug-in's .data and .bss, the actuator table the AF adjustment
 * rewrites, the log lines kept (platform/log_capture.h).
 */
void restore_load_time_state(const library_check_state &s)
{
	s.plugin->restore();
	if (s.actuator)
		*s.actuator->table = *s.table_at_load;
	log_capture_clear();
}

/*
 * So that the next dump finds no file of this one: the files its opens made
 * (platform/vendor_data_dir.h; far cheaper under qemu than listing the
 * folder), or all of it when there were more opens than that keeps.
 */
void empty_export_folder(const std::string &dir)
{
	const size_t opens = vendor_data_open_count();
	std::error_code ec;
	if (opens >= kVendorDataEventsRoom) {
		for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
			fs::remove_all(e.path(), ec);
		return;
	}
	for (size_t i = 0; i < opens; i++) {
		const vendor_data_open *o = vendor_data_open_at(i);
		if (o && o->opened)
			unlink(o->mapped);
	}
}

struct server_context {
	const module_desc &module;
	const library_check_state &state;
	const std::string &scratch;
	const std::string &alter_field;
	uint64_t timeout_ns;
	std::string timeout_text; /* "20 s" */
	int channel;		  /* to camhost */
	int stop;		  /* read end of the stop pipe */
};

/* What a worker keeps from one dump to the next. */
struct worker_desk {
	std::string dir; /* the plug-in's export folder */
	bool folder_made = false;
	/*
	 * The record the plug-in fills, and one as the host handed it over:
	 * 76 KB each, made once. Nothing writes the second, so only its
	 * OTP buffer and actuator record change from dump to dump.
	 */
	std::unique_ptr<eeprom_ctrl_t> record = std::make_unique<eeprom_ctrl_t>();
	std::unique_ptr<eeprom_ctrl_t> before = std::make_unique<eeprom_ctrl_t>();
	const output_comparison comparison;
};

/* In a worker: the host's calls on one dump, and the comparison, as its reply (dump_reply). */
std::string check_dump(const server_context &ctx, worker_desk &desk, const std::string &request)
{
	const library_check_state &s = ctx.state;
	const uint64_t start = now_ns();
	restore_load_time_state(s);
	const family_layout &layout = *ctx.module.layout;
	const uint64_t restored = now_ns();
	uint64_t called = restored;
	std::vector<cross_finding> found;
	try {
		/* Byte pointers, so that the copy is one memcpy. */
		const auto *bytes = reinterpret_cast<const uint8_t *>(request.data());
		const std::vector<uint8_t> otp = sensor_host::perform_reads(
			*s.desc,
			sensor_host::memory_image({ bytes, bytes + request.size() }, "the dump"));
		if (otp.size() < layout.image_bytes)
			throw input_error("the read map gave " + std::to_string(otp.size()) +
					  " bytes");
		/*
		 * Made once: each dump's files are removed after it. Not
		 * create_directories: a scratch folder already removed stays removed.
		 */
		if (!desk.folder_made)
			fs::create_directory(desk.dir);
		desk.folder_made = true;
		sensor_host::redirect_exports(desk.dir);
		actuator_driver_table_t *table = s.actuator ? s.actuator->table.get() : nullptr;
		eeprom_ctrl_t *const ctrl = desk.record.get();
		sensor_host::reset_record(*ctrl, otp, table);
		sensor_host::hand_over(*desk.before, otp, table);
		const int result = sensor_host::call_entries(*s.desc, ctrl).adjustment;
		called = now_ns();

		const std::vector<exported_file> exports = exported_files(layout, desk.dir);
		plugin_output out{ .record = ctrl,
				   .before = desk.before.get(),
				   .items = true,
				   .identity_looked_up = true,
				   .identity = s.identity,
				   .adjustment = std::nullopt,
				   .exports = exports };
		/* The model's side: the tuning of the table as a freshly started host has it. */
		if (table)
			out.adjustment =
				adjustment_call{ &s.table_at_load->tuning, &table->tuning, result };
		found = findings_of(desk.comparison.compare(
			otp, out, { .only_key = {}, .altered = ctx.alter_field }));
	} catch (const std::exception &e) {
		found = { { "library", std::string("cannot run: ") + e.what(), "-" } };
	}
	empty_export_folder(desk.dir);
	sensor_host::redirect_exports("");
	const uint64_t compared = now_ns();
	return reply_text({ .findings = std::move(found),
			    .restore_ns = restored - start,
			    .call_ns = called - restored,
			    .compare_ns = compared - called });
}

/* A server's worker: one dump after another, each from the load-time state, until the server leaves. */
[[noreturn]] void work(const server_context &ctx, int channel)
{
	worker_desk desk{ .dir = dump_folder(ctx.scratch, getpid()),
			  .comparison = output_comparison(*ctx.module.layout) };
	/*
	 * Nobody reads a worker's log: its lines are counted and dropped, as
	 * the phone drops those its filter rejects, not formatted and stamped.
	 */
	log_capture_set_discard(1);
	std::string request;
	while (receive_message(channel, request, ctx.module.layout->image_bytes) == waited::ready)
		if (!send_message(channel, check_dump(ctx, desk, request)))
			break;
	std::error_code ec;
	fs::remove_all(desk.dir, ec);
	_exit(0);
}

/*
 * A process's end, reaped: looked for after 50 us, then twice as long each
 * time up to 1 ms, since most are gone at once. stop -1: nothing ends the
 * wait early.
 */
waited wait_exit(pid_t pid, int stop, uint64_t deadline, int &status)
{
	uint64_t step_ns = 50'000;
	for (;;) {
		const pid_t done = waitpid(pid, &status, WNOHANG);
		if (done == pid || (done < 0 && errno != EINTR))
			return waited::ready;
		const uint64_t now = now_ns();
		if (now >= deadline)
			return waited::timed_out;
		const uint64_t wait_ns = std::min(step_ns, deadline - now);
		const timespec wait = { static_cast<time_t>(wait_ns / 1000000000u),
					static_cast<long>(wait_ns % 1000000000u) };
		pollfd p = { stop, POLLIN, 0 };
		if (ppoll(&p, 1, &wait, nullptr) > 0)
			return waited::stopped;
		step_ns = std::min<uint64_t>(2 * step_ns, 1000000u);
	}
}

/*
 * A server's worker process; pid -1 when there is none (yet, or since its
 * last dump failed). channel: camhost's end of its socket, until it is
 * handed to camhost.
 */
struct worker_process {
	pid_t pid = -1;
	int channel = -1;
};

/*
 * Forked from the server, which has never run a dump, so its statics are
 * the load-time ones. Empty on success, else why it could not be started.
 */
std::string start_worker(const server_context &ctx, worker_process &w)
{
	int channel[2];
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
		return std::string("socketpair: ") + strerror(errno);
	const pid_t server = getpid();
	const pid_t pid = fork();
	if (pid < 0) {
		close(channel[0]);
		close(channel[1]);
		return std::string("fork: ") + strerror(errno);
	}
	if (pid == 0) {
		/* Dies with its server; the check catches a server that ended before prctl. */
		if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != server)
			_exit(1);
		/*
		 * A crash in the plug-in is this dump's finding, with its signal; the
		 * sanitizers' handlers (native build) would make it a report and exit 1.
		 */
		for (const int sig : { SIGSEGV, SIGBUS, SIGILL, SIGFPE })
			signal(sig, SIG_DFL);
		/* Nor does a lot of crashing dumps fill the disk with cores. */
		const rlimit no_core = { 0, 0 };
		setrlimit(RLIMIT_CORE, &no_core);
		close(channel[0]);
		close(ctx.channel);
		close(ctx.stop);
		work(ctx, channel[1]);
	}
	close(channel[1]);
	w = { pid, channel[0] };
	return "";
}

/* The worker's end, whatever it was doing; its wait status. */
int end_worker(const server_context &ctx, worker_process &w, waited how)
{
	int status = 0;
	if (w.channel >= 0)
		close(w.channel);
	/* One that closed its socket is ending: given until the dump's time limit. */
	if (how != waited::closed ||
	    wait_exit(w.pid, ctx.stop, deadline_after(ctx.timeout_ns), status) != waited::ready) {
		kill(w.pid, SIGKILL);
		reap(w.pid, status);
	}
	/* A worker that was stopped or died had no chance to remove its dump's folder. */
	std::error_code ec;
	fs::remove_all(dump_folder(ctx.scratch, w.pid), ec);
	w = {};
	return status;
}

/* A worker's end as the dump's finding. */
std::string failure_of(int status)
{
	if (WIFSIGNALED(status))
		return failure("the run died of signal " + std::to_string(WTERMSIG(status)) + " (" +
			       strsignal(WTERMSIG(status)) + ")");
	return failure("the run ended with status " + std::to_string(status) + " and no result");
}

/* The finding of a dump whose worker gave no reply (ready: none that could be read). */
std::string ended_finding(const server_context &ctx, waited how, int status)
{
	if (how == waited::ready)
		return failure("the run gave no result");
	if (how == waited::timed_out)
		return failure("the run took longer than " + ctx.timeout_text + " and was stopped");
	return failure_of(status);
}

/*
 * What camhost asked: a worker, whose socket goes to camhost, which sends
 * it the dumps itself; or the end of the worker whose dump gave no reply,
 * with that dump's finding. False when camhost cannot be answered.
 */
bool answer(const server_context &ctx, worker_process &w, std::string_view request)
{
	if (request == kStartWorker) {
		/* A worker camhost asks for again is one it gave up: it goes first. */
		if (w.pid >= 0)
			end_worker(ctx, w, waited::stopped);
		const std::string problem = start_worker(ctx, w);
		if (!problem.empty())
			return send_message(ctx.channel, failure("cannot run: " + problem));
		const bool sent = send_message(ctx.channel, reply_text({})) &&
				  send_descriptor(ctx.channel, w.channel);
		/* Camhost alone holds the other end: the worker sees it close when camhost closes it. */
		close(w.channel);
		w.channel = -1;
		return sent;
	}
	const waited how = request == kEndedTimedOut   ? waited::timed_out
			   : request == kEndedNoResult ? waited::ready
						       : waited::closed;
	const int status = w.pid >= 0 ? end_worker(ctx, w, how) : 0;
	return send_message(ctx.channel, ended_finding(ctx, how, status));
}

/*
 * A server, forked before any thread starts, never calls the plug-in: its
 * worker does, replaced by a fresh fork when one crashes or overruns, so
 * no fork happens in a process with threads. It leaves when camhost closes
 * the stop pipe or its socket or ends in any way, SIGKILL included; the
 * last to leave removes the scratch folder.
 */
[[noreturn]] void serve(const server_context &ctx)
{
	std::string request;
	worker_process worker;
	while (receive_message(ctx.channel, request, kMaxRequestBytes, ctx.stop) == waited::ready)
		if (!answer(ctx, worker, request))
			break;
	if (worker.pid >= 0)
		end_worker(ctx, worker, waited::stopped);
	rmdir(ctx.scratch.c_str());
	_exit(0);
}

/*
 * A server answers to camhost alone: a terminal's signals go to camhost,
 * which stops it, and nothing camhost set up keeps it from ending.
 */
void detach_server()
{
	setpgid(0, 0);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (const int sig : { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE })
		signal(sig, SIG_DFL);
}

/* A checking process's answer to camhost's request; none when it is gone. */
std::optional<dump_reply> ask_server(int server, int stop, std::string_view request)
{
	std::string text;
	if (!send_message(server, request) ||
	    receive_message(server, text, kMaxResultBytes, stop) != waited::ready)
		return std::nullopt;
	return read_reply(text);
}

/* A job's worker, from its checking process: its socket, or -1 and the finding of why there is none. */
int worker_socket(int server, int stop, std::vector<cross_finding> &findings)
{
	std::optional<dump_reply> reply = ask_server(server, stop, kStartWorker);
	if (reply && !reply->findings.empty()) {
		findings = std::move(reply->findings);
		return -1;
	}
	const int fd = reply ? receive_descriptor(server, stop) : -1;
	if (fd < 0)
		findings = { gone_finding() };
	return fd;
}

/* After a dump that gave no reply: its checking process ends the worker and says the dump's finding. */
std::vector<cross_finding> worker_ended(int server, int stop, waited how)
{
	const std::string_view request = how == waited::timed_out ? kEndedTimedOut
					 : how == waited::ready	  ? kEndedNoResult
								  : kEndedClosed;
	std::optional<dump_reply> reply = ask_server(server, stop, request);
	if (!reply)
		return { gone_finding() };
	return std::move(reply->findings);
}

} // namespace

library_check::library_check(const lot_options &options)
	: module_(*options.module), alter_field_(options.alter_field),
	  timeout_s_(dump_timeout_seconds(options.dump_timeout)), state_(new library_check_state)
{
	std::unique_ptr<library_check_state> s(state_);
	const module_desc &module = module_;
	library_ = sensor_host::eeprom_library_file(options.lib_dir, module.name);
	/* A truncated file would fault the loader (SIGBUS) instead of failing the load. */
	const std::string problem = elf_load_problem(library_);
	if (!problem.empty())
		throw input_error("cannot load " + library_ + ": " + problem);
	if (module.default_actuator)
		s->actuator = load_actuator(options.lib_dir, module.default_actuator);
	s->library.emplace(sensor_host::load_library(library_));
	/* The library stays loaded, as in the host. */
	s->library->keep_loaded();
	s->desc = sensor_host::open_descriptor(*s->library, module.name);
	if (module.layout->exports_module_info)
		s->identity = static_cast<const module_identity_t *>(
			s->library->symbol(sensor_host::kModuleInfoSymbol));
	s->plugin = library_state::of_object_at(s->desc);
	if (s->actuator)
		s->table_at_load = *s->actuator->table;
	int stop_pipe[2];
	if (pipe2(stop_pipe, O_CLOEXEC) != 0)
		throw input_error(std::string("--with-library: pipe: ") + strerror(errno));
	stop_read_ = stop_pipe[0];
	stop_write_ = stop_pipe[1];
	s.release();
}

library_check::~library_check()
{
	stop();
	for (const server &srv : servers_)
		close(srv.channel);
	for (const worker_link &link : links_)
		if (link.socket >= 0)
			close(link.socket);
	close(stop_read_);
	delete state_;
}

void library_check::start_servers(unsigned count)
{
	const std::lock_guard<std::mutex> guard(stop_lock_);
	if (stop_write_ < 0)
		return;
	/* Made just before the servers: they remove it when they leave, even after SIGKILL of camhost. */
	if (scratch_.empty())
		scratch_ = sensor_host::make_scratch_dir(temporary_folder(), "camhost-lot");
	for (unsigned i = 0; i < count; i++) {
		int channel[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
			throw input_error(std::string("--with-library: socketpair: ") +
					  strerror(errno));
		fflush(nullptr);
		const pid_t pid = fork();
		if (pid < 0) {
			close(channel[0]);
			close(channel[1]);
			throw input_error(std::string("--with-library: fork: ") + strerror(errno));
		}
		if (pid == 0) {
			close(channel[0]);
			close(stop_write_);
			for (const server &earlier : servers_)
				close(earlier.channel);
			detach_server();
			serve({ module_, *state_, scratch_, alter_field_, seconds_to_ns(timeout_s_),
				format("%g s", timeout_s_), channel[1], stop_read_ });
		}
		/* Also here, so that stop() never finds it still in camhost's group. */
		setpgid(pid, pid);
		close(channel[1]);
		servers_.push_back({ pid, channel[0] });
	}
	links_.resize(servers_.size());
}

void library_check::stop() noexcept
{
	const std::lock_guard<std::mutex> guard(stop_lock_);
	if (stop_write_ < 0)
		return;
	/* Every server sees the pipe close, stops and reaps its worker, and leaves. */
	close(stop_write_);
	stop_write_ = -1;
	const uint64_t deadline = deadline_after(kServerGraceNs);
	for (const server &srv : servers_) {
		int status;
		if (wait_exit(srv.pid, -1, deadline, status) == waited::ready)
			continue;
		/* One that does not leave in time goes with its worker: they share its process group. */
		kill(-srv.pid, SIGKILL);
		kill(srv.pid, SIGKILL);
		reap(srv.pid, status);
	}
	if (!scratch_.empty()) {
		std::error_code ec;
		fs::remove_all(scratch_, ec);
	}
}

library_check::pending library_check::begin(std::span<const uint8_t> image, unsigned worker) const
{
	const uint32_t size = module_.layout->image_bytes;
	if (image.size() > size)
		return { { { "library",
			     "not run: the image has " + std::to_string(image.size()) +
				     " bytes, more than the " + std::to_string(size) + " of a " +
				     module_.layout->title + " image",
			     "-" } } };
	/* No server when stop() came before start_servers. */
	if (worker >= servers_.size())
		return { { gone_finding() } };
	worker_link &link = links_[worker];
	if (link.socket < 0) {
		std::vector<cross_finding> problem;
		link.socket = worker_socket(servers_[worker].channel, stop_read_, problem);
		if (link.socket < 0)
			return { std::move(problem) };
	}
	/* The worker takes this dump up now unless one it was sent is ahead of it. */
	if (std::none_of(link.in_flight.begin(), link.in_flight.end(),
			 [](const sent_dump &d) { return d.sent; }))
		link.started_ns = now_ns();
	link.in_flight.push_back({ .image = { image.begin(), image.end() }, .findings = {} });
	/* A worker gone meanwhile is found when its reply is looked for. */
	send_message(link.socket,
		     std::string_view(reinterpret_cast<const char *>(image.data()), image.size()));
	return { {}, true };
}

/*
 * After the worker ended on the oldest dump in flight: the ones sent after
 * it went with it, and go to the next worker; or, when there is none, each
 * ends with why.
 */
void library_check::hand_on(worker_link &link, unsigned worker) const
{
	if (link.in_flight.empty())
		return;
	std::vector<cross_finding> problem;
	link.socket = worker_socket(servers_[worker].channel, stop_read_, problem);
	link.started_ns = now_ns();
	for (sent_dump &dump : link.in_flight) {
		if (link.socket < 0) {
			dump.sent = false;
			dump.findings = problem;
			continue;
		}
		send_message(link.socket,
			     std::string_view(reinterpret_cast<const char *>(dump.image.data()),
					      dump.image.size()));
	}
}

std::vector<cross_finding> library_check::end(pending check, unsigned worker) const
{
	if (!check.sent)
		return std::move(check.findings);
	worker_link &link = links_[worker];
	/* Ends come in the order of the begins: this dump is the oldest in flight. */
	sent_dump dump = std::move(link.in_flight.front());
	link.in_flight.pop_front();
	if (!dump.sent)
		return std::move(dump.findings);
	const uint64_t timeout = seconds_to_ns(timeout_s_);
	const uint64_t deadline = timeout > kNever - link.started_ns ? kNever
								     : link.started_ns + timeout;
	std::string text;
	const waited got =
		receive_message(link.socket, text, kMaxResultBytes, stop_read_, deadline);
	std::optional<dump_reply> reply = got == waited::ready ? read_reply(text) : std::nullopt;
	if (!reply) {
		close(link.socket);
		link.socket = -1;
		if (got == waited::stopped) {
			for (sent_dump &next : link.in_flight)
				next = { .image = {},
					 .findings = { gone_finding() },
					 .sent = false };
			return { gone_finding() };
		}
		std::vector<cross_finding> findings =
			worker_ended(servers_[worker].channel, stop_read_, got);
		hand_on(link, worker);
		return findings;
	}
	/* The worker takes up the next dump as it sends this one's reply. */
	const uint64_t now = now_ns();
	timing_.runs++;
	timing_.worker_ns += now - link.started_ns;
	link.started_ns = now;
	timing_.restore_ns += reply->restore_ns;
	timing_.call_ns += reply->call_ns;
	timing_.compare_ns += reply->compare_ns;
	return std::move(reply->findings);
}

std::string library_check::timing_text() const
{
	const double runs = double(std::max<uint64_t>(1, timing_.runs));
	const double worker = double(timing_.worker_ns) / runs / 1e6;
	const double restore = double(timing_.restore_ns) / runs / 1e6;
	const double call = double(timing_.call_ns) / runs / 1e6;
	const double compare = double(timing_.compare_ns) / runs / 1e6;
	return format("cross-check time per dump (ms, mean of %llu): worker %.3f = messages %.3f + "
		      "restore %.3f + read map and library calls %.3f + comparison %.3f\n",
		      static_cast<unsigned long long>(timing_.runs), worker,
		      worker - restore - call - compare, restore, call, compare);
}

} // namespace camhost

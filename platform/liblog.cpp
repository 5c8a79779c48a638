// SPDX-License-Identifier: Apache-2.0
/*
 * liblog stand-in: __android_log_print formats into a fixed store of
 * lines; nothing is allocated per line.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/log_capture.h"

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
log_capture_line g_lines[kLogCaptureLines];
size_t g_count;
size_t g_dropped;
int g_echo;
/* Read without the lock so that a discarded line costs no more than its count. */
std::atomic<int> g_discard;
std::atomic<size_t> g_calls;

/* logcat's one-letter priority names, by Android priority 0..7. */
char priority_letter(int prio)
{
	static constexpr char kLetters[] = "??VDIWEF";
	return prio >= 0 && prio < 8 ? kLetters[prio] : '?';
}

void copy_tag(char (&to)[kLogCaptureTag], const char *tag)
{
	snprintf(to, sizeof(to), "%s", tag ? tag : "");
}

} // namespace

int __android_log_print(int prio, const char *tag, const char *fmt, ...)
{
	if (g_discard.load(std::memory_order_relaxed)) {
		/*
		 * A plain increment, not a locked one, so that the count costs
		 * the caller nothing measurable; exact while one thread logs.
		 */
		g_calls.store(g_calls.load(std::memory_order_relaxed) + 1,
			      std::memory_order_relaxed);
		return 0;
	}
	g_calls.fetch_add(1, std::memory_order_relaxed);

	log_capture_line line{};
	line.priority = prio;
	line.pid = static_cast<int32_t>(getpid());
	line.tid = static_cast<int32_t>(syscall(SYS_gettid));
	timespec now{};
	clock_gettime(CLOCK_REALTIME, &now);
	line.realtime_ns = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
	copy_tag(line.tag, tag);

	va_list args;
	va_start(args, fmt);
	const int length = fmt ? vsnprintf(line.text, sizeof(line.text), fmt, args) : 0;
	va_end(args);

	pthread_mutex_lock(&g_lock);
	if (g_count < kLogCaptureLines)
		g_lines[g_count++] = line;
	else
		g_dropped++;
	const int echo = g_echo;
	pthread_mutex_unlock(&g_lock);

	if (echo)
		fprintf(stderr, "%c/%s: %s", priority_letter(prio), line.tag, line.text);
	return length < 0 ? 0 : length;
}

size_t log_capture_count(void)
{
	pthread_mutex_lock(&g_lock);
	const size_t count = g_count;
	pthread_mutex_unlock(&g_lock);
	return count;
}

const log_capture_line *log_capture_line_at(size_t index)
{
	pthread_mutex_lock(&g_lock);
	const log_capture_line *line = index < g_count ? &g_lines[index] : nullptr;
	pthread_mutex_unlock(&g_lock);
	return line;
}

size_t log_capture_dropped(void)
{
	pthread_mutex_lock(&g_lock);
	const size_t dropped = g_dropped;
	pthread_mutex_unlock(&g_lock);
	return dropped;
}

void log_capture_clear(void)
{
	pthread_mutex_lock(&g_lock);
	g_count = 0;
	g_dropped = 0;
	g_calls.store(0, std::memory_order_relaxed);
	pthread_mutex_unlock(&g_lock);
}

void log_capture_set_echo(int enabled)
{
	pthread_mutex_lock(&g_lock);
	g_echo = enabled;
	pthread_mutex_unlock(&g_lock);
}

void log_capture_set_discard(int enabled)
{
	g_discard.store(enabled, std::memory_order_relaxed);
}

size_t log_capture_calls(void)
{
	return g_calls.load(std::memory_order_relaxed);
}

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Our Android log stand-in keeps every line written through
 * __android_log_print in a fixed in-process store, for tests and the
 * bench host, and can echo lines to stderr in logcat's brief form or
 * discard them unformatted.
 */
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr size_t kLogCaptureLines = 16384;
inline constexpr size_t kLogCaptureText = 512;
inline constexpr size_t kLogCaptureTag = 32;

struct log_capture_line {
	int priority;
	int32_t pid;
	int32_t tid;
	int64_t realtime_ns;
	char tag[kLogCaptureTag];
	char text[kLogCaptureText]; /* truncated if longer, always NUL-terminated */
};

__attribute__((visibility("default"))) int __android_log_print(int prio, const char *tag,
							       const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));

/* Lines kept since the last clear, oldest first. */
__attribute__((visibility("default"))) size_t log_capture_count(void);
__attribute__((visibility("default"))) const log_capture_line *log_capture_line_at(size_t index);
/* Lines that did not fit since the last clear. */
__attribute__((visibility("default"))) size_t log_capture_dropped(void);
__attribute__((visibility("default"))) void log_capture_clear(void);
/* Echo each line to stderr as "E/mm-camera: text". */
__attribute__((visibility("default"))) void log_capture_set_echo(int enabled);
/*
 * Count each line and drop it before it is formatted, as the phone's log
 * does with lines its filter rejects; for benchmarks of the callers. The
 * count is exact while a single thread logs.
 */
__attribute__((visibility("default"))) void log_capture_set_discard(int enabled);
/* __android_log_print calls since the last clear: kept, dropped and discarded. */
__attribute__((visibility("default"))) size_t log_capture_calls(void);
}

// SPDX-License-Identifier: Apache-2.0
/*
 * fopen in front of the C library's, for paths under /data/vendor/camera/.
 */
#include "platform/vendor_data_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using fopen_fn = FILE *(*)(const char *, const char *);

// Replaces fopen for the process and redirects paths under the vendor camera folder into g_dir,
// passing other paths straight to the next fopen. A redirected open is checked, mapped, tried and
// then recorded in g_opens, whether it succeeds or not. This lock covers the folder, the event
// list and the count of forced failures, and stays held across the real open, so events are listed
// in the order the opens ran.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
char g_dir[kVendorDataPathMax];
bool g_dir_set;
vendor_data_open g_opens[kVendorDataEventsRoom];
size_t g_open_count;
unsigned g_fail_next;

fopen_fn real_fopen()
{
	// RTLD_NEXT searches after this object; an ordinary lookup could find the fopen below and
	// recurse. The static keeps the result after the first call.
	static fopen_fn fn = reinterpret_cast<fopen_fn>(dlsym(RTLD_NEXT, "fopen"));
	return fn;
}

bool under_vendor_dir(const char *path)
{
	// Dropping the NUL from the length makes this a prefix test. The prefix ends in a slash, so
	// the bare folder name does not match.
	return path && strncmp(path, kVendorCameraDir, sizeof(kVendorCameraDir) - 1) == 0;
}

/* A relative path under the folder; nothing that climbs out of it. */
bool safe_relative(const char *rest)
{
	if (*rest == '\0')
		return false;
	for (const char *p = rest; *p;) {
		const char *end = strchr(p, '/');
		const size_t len = end ? size_t(end - p) : strlen(p);
		// Rejects empty and parent components: a//b and a/../b fail, while a/b, a trailing slash
		// as in a/ and a name like ..x pass.
		if ((len == 2 && p[0] == '.' && p[1] == '.') || len == 0)
			return false;
		p += len;
		if (*p == '/')
			p++;
	}
	return true;
}

void record(const char *requested, const char *mapped, const char *mode, bool opened)
{
	// Once the list is full, further opens still work but go unrecorded.
	if (g_open_count >= kVendorDataEventsRoom)
		return;
	vendor_data_open &event = g_opens[g_open_count++];
	snprintf(event.requested, sizeof(event.requested), "%s", requested);
	snprintf(event.mapped, sizeof(event.mapped), "%s", mapped);
	snprintf(event.mode, sizeof(event.mode), "%s", mode ? mode : "");
	event.opened = opened;
}

} // namespace

extern "C" __attribute__((visibility("default"))) FILE *fopen(const char *path, const char *mode)
{
	if (!under_vendor_dir(path))
		return real_fopen()(path, mode);

	pthread_mutex_lock(&g_lock);
	const char *rest = path + sizeof(kVendorCameraDir) - 1;
	char mapped[kVendorDataPathMax] = "";
	// The order matters: mapped stays empty unless a folder is set and the rest is acceptable. A
	// result of sizeof(mapped) or more means the path was cut, so it is not opened.
	bool usable = g_dir_set && safe_relative(rest) &&
		      snprintf(mapped, sizeof(mapped), "%s/%s", g_dir, rest) < int(sizeof(mapped));
	// A forced failure is used up even by an open that would have been refused anyway.
	if (g_fail_next > 0) {
		g_fail_next--;
		usable = false;
	}
	FILE *file = nullptr;
	if (usable)
		file = real_fopen()(mapped, mode);
	else
		errno = ENOENT;
	// Recording and unlocking may change errno, and the caller must see the value the open left.
	const int saved = errno;
	record(path, mapped, mode, file != nullptr);
	pthread_mutex_unlock(&g_lock);
	errno = saved;
	return file;
}

void vendor_data_dir_set(const char *dir)
{
	/* An empty folder would map to the root, a cut one elsewhere: neither is chosen. */
	const bool usable = dir && *dir && strlen(dir) < sizeof(g_dir);
	pthread_mutex_lock(&g_lock);
	g_dir_set = usable;
	snprintf(g_dir, sizeof(g_dir), "%s", usable ? dir : "");
	pthread_mutex_unlock(&g_lock);
}

const char *vendor_data_dir(void)
{
	return g_dir_set ? g_dir : nullptr;
}

size_t vendor_data_open_count(void)
{
	pthread_mutex_lock(&g_lock);
	const size_t count = g_open_count;
	pthread_mutex_unlock(&g_lock);
	return count;
}

const vendor_data_open *vendor_data_open_at(size_t index)
{
	pthread_mutex_lock(&g_lock);
	const vendor_data_open *event = index < g_open_count ? &g_opens[index] : nullptr;
	pthread_mutex_unlock(&g_lock);
	return event;
}

void vendor_data_clear_opens(void)
{
	pthread_mutex_lock(&g_lock);
	// Resets only the list; the chosen folder and pending forced failures stay.
	g_open_count = 0;
	pthread_mutex_unlock(&g_lock);
}

void vendor_data_fail_next_opens(unsigned n)
{
	pthread_mutex_lock(&g_lock);
	// Replaces any remaining count rather than adding to it, so 0 cancels pending failures.
	g_fail_next = n;
	pthread_mutex_unlock(&g_lock);
}

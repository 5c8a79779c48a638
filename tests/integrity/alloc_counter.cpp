// SPDX-License-Identifier: Apache-2.0
#include "tests/integrity/alloc_counter.h"

#include <atomic>
#include <cstddef>

namespace {

// Every counted allocation, whether reported by the sanitizer's hook or by the replaced malloc
// family, passes through note_allocation, which adds to g_count only while g_counting is set.
// Nothing resets g_count, so a caller reads alloc_count() before and after a stretch of code and
// takes the difference.
std::atomic<bool> g_counting{ false };
std::atomic<unsigned long> g_count{ 0 };

// Runs inside the allocator, so it must not allocate itself: that would lead back here without
// end.
void note_allocation()
{
	if (g_counting.load(std::memory_order_relaxed))
		g_count.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CAMTEST_ASAN 1
#endif
#endif

#ifdef CAMTEST_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *,
									     size_t),
							 void (*free_hook)(const volatile void *));

namespace {

void malloc_hook(const volatile void *, size_t)
{
	note_allocation();
}

// Frees are not counted; this only completes the pair that is installed.
void free_hook(const volatile void *) {}

// Initialising this constant installs the hooks during static initialisation, before main runs a
// test.
const int g_installed = __sanitizer_install_malloc_and_free_hooks(malloc_hook, free_hook);

} // namespace
#else
extern "C" {
// The C library's own entry points. Calling malloc from the replacement below would recurse.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size)
{
	note_allocation();
	return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
	note_allocation();
	return __libc_calloc(count, size);
}

void *realloc(void *ptr, size_t size)
{
	note_allocation();
	return __libc_realloc(ptr, size);
}

void *memalign(size_t alignment, size_t size)
{
	note_allocation();
	return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
	note_allocation();
	return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
	note_allocation();
	void *p = __libc_memalign(alignment, size);
	// posix_memalign reports failure through its return value, and *out keeps its old value then.
	if (!p)
		return 12; /* ENOMEM */
	*out = p;
	return 0;
}
}
#endif

namespace camtest {

void alloc_counting(bool on)
{
	g_counting.store(on);
}

unsigned long alloc_count()
{
	return g_count.load();
}

} // namespace camtest

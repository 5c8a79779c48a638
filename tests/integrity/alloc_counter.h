/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Counts heap allocations made by the process while counting is on. In a
 * sanitized build the sanitizer's allocator hooks count; otherwise this
 * program's own malloc family stands in front of the C library's.
 */
#pragma once

namespace camtest {

void alloc_counting(bool on);
unsigned long alloc_count();

class CountAllocations
{
public:
	CountAllocations() { alloc_counting(true); }
	~CountAllocations() { alloc_counting(false); }
};

} // namespace camtest

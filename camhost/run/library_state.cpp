// SPDX-License-Identifier: Apache-2.0
#include "camhost/run/library_state.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>

#include <link.h>

#include "camhost/io/input_error.h"

namespace camhost {

namespace {

struct address_range {
	uintptr_t first, end;
	bool holds(uintptr_t a) const { return first <= a && a < end; }
};

struct object_search {
	uintptr_t address = 0;
	bool found = false;
	std::vector<address_range> writable;
};

/*
 * The loader makes PT_GNU_RELRO read-only once it has relocated it: a
 * write there would fault, and nothing a dump does can change it.
 */
void cut_out(std::vector<address_range> &ranges, const address_range &cut)
{
	std::vector<address_range> left;
	for (const address_range &r : ranges) {
		if (r.first < cut.first)
			left.push_back({ r.first, std::min(r.end, cut.first) });
		if (r.end > cut.end)
			left.push_back({ std::max(r.first, cut.end), r.end });
	}
	ranges = std::move(left);
}

int find_object(dl_phdr_info *info, size_t, void *data)
{
	object_search &search = *static_cast<object_search *>(data);
	const std::span<const ElfW(Phdr)> headers(info->dlpi_phdr, info->dlpi_phnum);
	const auto range_of = [&](const ElfW(Phdr) & ph) {
		const uintptr_t first = info->dlpi_addr + ph.p_vaddr;
		return address_range{ first, first + ph.p_memsz };
	};
	const auto holds_address = [&](const ElfW(Phdr) & ph) {
		return ph.p_type == PT_LOAD && range_of(ph).holds(search.address);
	};
	if (std::none_of(headers.begin(), headers.end(), holds_address))
		return 0;
	for (const ElfW(Phdr) & ph : headers)
		if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) && ph.p_memsz > 0)
			search.writable.push_back(range_of(ph));
	for (const ElfW(Phdr) & ph : headers)
		if (ph.p_type == PT_GNU_RELRO)
			cut_out(search.writable, range_of(ph));
	search.found = true;
	return 1;
}

/*
 * Byte by byte through volatile pointers, uninstrumented: in the
 * sanitized build the segments hold the globals' poisoned red zones,
 * which a memcpy (or a loop the compiler turns into one) would report.
 */
__attribute__((no_sanitize("address"))) void copy_raw(uint8_t *to, const uint8_t *from, size_t size)
{
	volatile uint8_t *t = to;
	const volatile uint8_t *f = from;
	for (size_t i = 0; i < size; i++)
		t[i] = f[i];
}

} // namespace

library_state library_state::of_object_at(const void *address)
{
	object_search search;
	search.address = reinterpret_cast<uintptr_t>(address);
	dl_iterate_phdr(find_object, &search);
	if (!search.found) {
		char text[80];
		snprintf(text, sizeof(text), "no loaded object holds address %p", address);
		throw input_error(text);
	}
	library_state state;
	for (const address_range &r : search.writable) {
		segment &s = state.segments_.emplace_back(
			segment{ reinterpret_cast<uint8_t *>(r.first),
				 std::vector<uint8_t>(r.end - r.first) });
		copy_raw(s.saved.data(), s.at, s.saved.size());
	}
	return state;
}

void library_state::restore() const
{
	for (const segment &s : segments_)
		copy_raw(s.at, s.saved.data(), s.saved.size());
}

} // namespace camhost

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The writable state of a loaded plug-in (its .data and .bss: every
 * writable loadable segment, less the part the loader makes read-only
 * after relocation), saved once and written back, so that a process that
 * runs many dumps gives each one the library as it was right after
 * loading and binding.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace camhost {

class library_state
{
public:
	/* The state, as it is now, of the loaded object that holds address; throws input_error if none does. */
	static library_state of_object_at(const void *address);

	void restore() const;

private:
	struct segment {
		uint8_t *at;
		std::vector<uint8_t> saved;
	};
	std::vector<segment> segments_;
};

} // namespace camhost

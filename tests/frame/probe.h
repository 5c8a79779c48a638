/* SPDX-License-Identifier: Apache-2.0 */
#pragma once

#include <cstdint>
#include <string>

#include "tests/kit/plugin.h"

namespace camtest {

/* A freshly loaded probe build of the rear or front diagnostics. */
class DiagnosticsProbe : public SharedLibrary
{
public:
	// Only the exact string "rear" selects frame_probe_checksum; every other flavour gets
	// frame_probe_eeprom_checksum. The flavour also goes unchecked into the library file name.
	explicit DiagnosticsProbe(const std::string &flavour)
		: SharedLibrary(library_dir() + "/libframe_probe_" + flavour + ".so"),
		  checksum_name_(flavour == "rear" ? "frame_probe_checksum"
						   : "frame_probe_eeprom_checksum")
	{}

	int checksum(const uint8_t *data, uint32_t first, uint32_t last, uint32_t pos) const
	{
		using fn = int (*)(const uint8_t *, uint32_t, uint32_t, uint32_t);
		// The signature is asserted by the cast, so a changed parameter list in the probe still
		// compiles here; keep fn in step with it.
		return reinterpret_cast<fn>(symbol(checksum_name_))(data, first, last, pos);
	}
	int log_level() const { return reinterpret_cast<int (*)()>(symbol("sdk_getLoglevel"))(); }
	void print_matrix(const float *grid) const
	{
		reinterpret_cast<void (*)(const float *)>(symbol("print_matrix"))(grid);
	}

private:
	std::string checksum_name_;
};

} // namespace camtest

// SPDX-License-Identifier: Apache-2.0
#include "host/read_map.h"

#include <utility>

#include "host/host_error.h"

namespace sensor_host {

// Comparing size with address first keeps bytes - address from wrapping, and address + length is
// never formed, so it cannot overflow. In a 100-byte image, 10 bytes from 90 pass and 11 throw;
// zero bytes from address 100 pass.
void eeprom_image::require(uint64_t address, uint32_t length) const
{
	const uint64_t bytes = size();
	if (bytes < address || bytes - address < length)
		throw host_error(name() + " has " + std::to_string(bytes) +
				 " bytes; the read map asks for " + std::to_string(length) +
				 " bytes from address " + std::to_string(address));
}

std::vector<uint8_t> eeprom_image::read(uint64_t address, uint32_t length) const
{
	// read_inside() does no bounds check of its own, so the range has to be checked before it is
	// called.
	require(address, length);
	return read_inside(address, length);
}

memory_image::memory_image(std::vector<uint8_t> bytes, std::string name)
	: bytes_(std::move(bytes)), name_(std::move(name))
{}

std::vector<uint8_t> memory_image::read_inside(uint64_t address, uint32_t length) const
{
	// Iterator arithmetic relies on the range already lying inside bytes_; a length of 0 gives an
	// empty vector.
	const auto first = bytes_.begin() + std::ptrdiff_t(address);
	return std::vector<uint8_t>(first, first + std::ptrdiff_t(length));
}

namespace {

void check_map_count(const eeprom_lib_desc_t &desc)
{
	if (desc.map_count > kMapsRoom)
		throw host_error("descriptor map_count " + std::to_string(desc.map_count) +
				 " exceeds its room of " + std::to_string(kMapsRoom));
}

void check_setting_count(uint32_t index, const eeprom_map_t &map)
{
	if (map.setting_count > kMapSettingsRoom)
		throw host_error("descriptor map " + std::to_string(index) + " setting_count " +
				 std::to_string(map.setting_count) + " exceeds its room");
}

} // namespace

std::vector<uint8_t> perform_reads(const eeprom_lib_desc_t &desc, const eeprom_image &image,
				   read_observer &observer)
{
	// Has to come before the loop, which indexes desc.maps up to map_count.
	check_map_count(desc);
	std::vector<uint8_t> otp;
	for (uint32_t m = 0; m < desc.map_count; m++) {
		const eeprom_map_t &map = desc.maps[m];
		// Checked as each map is reached, so the observer may have seen earlier maps when a later
		// one throws.
		check_setting_count(m, map);
		observer.map(m, map);
		for (uint32_t s = 0; s < map.setting_count; s++) {
			const reg_setting_t &setting = map.settings[s];
			// Whatever is not a read is reported as a write and adds nothing to the buffer.
			if (setting.operation != REG_OP_READ) {
				observer.write(setting);
				continue;
			}
			observer.read(setting);
			const std::vector<uint8_t> bytes =
				image.read(setting.address, setting.value);
			// Position follows the order of reads, not the address: 4 bytes from address 16 and
			// then 2 from address 0 put the latter at offsets 4 and 5.
			otp.insert(otp.end(), bytes.begin(), bytes.end());
		}
	}
	return otp;
}

std::vector<uint8_t> perform_reads(const eeprom_lib_desc_t &desc, const eeprom_image &image)
{
	read_observer quiet;
	return perform_reads(desc, image, quiet);
}

} // namespace sensor_host

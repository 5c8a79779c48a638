/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The host's read of the EEPROM: the descriptor's maps in order, each
 * read setting taking its value bytes from its address on, the writes
 * sent to the device and so without effect on an image. What the reads
 * return, one after the other, is the OTP buffer the host hands over.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/eeprom_lib_desc.h"

namespace sensor_host {

/* An EEPROM's contents, in memory or elsewhere, named for messages. */
class eeprom_image
{
public:
	virtual ~eeprom_image() = default;

	virtual uint64_t size() const = 0;
	/* "image <path>", "the built-in sample" */
	virtual const std::string &name() const = 0;
	/* Throws host_error naming the image when it ends before address + length. */
	void require(uint64_t address, uint32_t length) const;
	/* Bytes [address, address + length), after require(). */
	std::vector<uint8_t> read(uint64_t address, uint32_t length) const;

protected:
	/* Called only for a range inside size(). */
	virtual std::vector<uint8_t> read_inside(uint64_t address, uint32_t length) const = 0;
};

class memory_image : public eeprom_image
{
public:
	memory_image(std::vector<uint8_t> bytes, std::string name);

	uint64_t size() const override { return bytes_.size(); }
	const std::string &name() const override { return name_; }

private:
	std::vector<uint8_t> read_inside(uint64_t address, uint32_t length) const override;

	std::vector<uint8_t> bytes_;
	std::string name_;
};

/* Sees each step of the read as it is performed; does nothing by default. */
class read_observer
{
public:
	virtual ~read_observer() = default;
	virtual void map(uint32_t /*index*/, const eeprom_map_t & /*map*/) {}
	virtual void write(const reg_setting_t & /*setting*/) {}
	/* Before the read, so that a read the image cannot serve is seen too. */
	virtual void read(const reg_setting_t & /*setting*/) {}
};

/*
 * Performs the descriptor's read maps on the image and returns the OTP
 * buffer. Throws host_error when map_count or a map's setting_count
 * exceeds its room (frame/eeprom_lib_desc.h), or the image is shorter
 * than a read asks for.
 */
std::vector<uint8_t> perform_reads(const eeprom_lib_desc_t &desc, const eeprom_image &image,
				   read_observer &observer);
std::vector<uint8_t> perform_reads(const eeprom_lib_desc_t &desc, const eeprom_image &image);

} // namespace sensor_host

// SPDX-License-Identifier: Apache-2.0
/*
 * The host's read of an EEPROM image (host/read_map.h) on descriptors
 * made here: which bytes end up in the OTP buffer, in which order, what a
 * write does, and the refusals with their whole messages.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_error.h"
#include "host/read_map.h"

namespace {

using sensor_host::memory_image;
using sensor_host::perform_reads;

/* Image byte k holds k modulo 251, so every offset can be told from its neighbours. */
memory_image numbered_image(size_t size)
{
	std::vector<uint8_t> bytes(size);
	for (size_t k = 0; k < size; k++)
		bytes[k] = static_cast<uint8_t>(k % 251);
	return memory_image(bytes, "the test image");
}

reg_setting_t read_of(uint32_t address, uint32_t count)
{
	return { .address = address,
		 .address_width = 2,
		 .value = count,
		 .value_width = 1,
		 .operation = REG_OP_READ,
		 .delay = 0 };
}

reg_setting_t write_of(uint32_t address, uint32_t value)
{
	return { .address = address,
		 .address_width = 2,
		 .value = value,
		 .value_width = 1,
		 .operation = REG_OP_WRITE,
		 .delay = 5 };
}

/* The descriptor is large; the tests fill only the maps. */
std::unique_ptr<eeprom_lib_desc_t> descriptor(const std::vector<std::vector<reg_setting_t>> &maps)
{
	auto desc = std::make_unique<eeprom_lib_desc_t>();
	desc->map_count = static_cast<uint32_t>(maps.size());
	for (size_t m = 0; m < maps.size() && m < kMapsRoom; m++) {
		desc->maps[m].slave_addr = 0xa0 + 2 * uint32_t(m);
		desc->maps[m].setting_count = static_cast<uint32_t>(maps[m].size());
		for (size_t s = 0; s < maps[m].size() && s < kMapSettingsRoom; s++)
			desc->maps[m].settings[s] = maps[m][s];
	}
	return desc;
}

std::string refusal(const eeprom_lib_desc_t &desc, const sensor_host::eeprom_image &image)
{
	try {
		perform_reads(desc, image);
	} catch (const sensor_host::host_error &e) {
		return e.what();
	}
	return "no refusal";
}

/* Records the steps as the observer sees them. */
class step_log : public sensor_host::read_observer
{
public:
	void map(uint32_t index, const eeprom_map_t &map) override
	{
		steps.push_back("map " + std::to_string(index) + " " +
				std::to_string(map.slave_addr));
	}
	void write(const reg_setting_t &s) override
	{
		steps.push_back("write " + std::to_string(s.address));
	}
	void read(const reg_setting_t &s) override
	{
		steps.push_back("read " + std::to_string(s.address));
	}

	std::vector<std::string> steps;
};

TEST(ReadMap, ReadsFollowEachOtherAndWritesLeaveTheBufferAlone)
{
	const auto desc = descriptor(
		{ { read_of(10, 3), write_of(0x8000, 0x55), read_of(0, 2) }, { read_of(300, 2) } });
	step_log log;
	const std::vector<uint8_t> otp = perform_reads(*desc, numbered_image(400), log);
	/* 300 and 301 modulo 251. */
	EXPECT_EQ(otp, (std::vector<uint8_t>{ 10, 11, 12, 0, 1, 49, 50 }));
	EXPECT_EQ(log.steps, (std::vector<std::string>{ "map 0 160", "read 10", "write 32768",
							"read 0", "map 1 162", "read 300" }));
}

TEST(ReadMap, AReadEndingAtTheLastByteIsServed)
{
	const auto desc = descriptor({ { read_of(7150, 8) } });
	EXPECT_EQ(perform_reads(*desc, numbered_image(7158)).size(), 8u);
}

TEST(ReadMap, RefusalsNameWhatWasFoundAndWhatWasAsked)
{
	struct refused {
		const char *what;
		std::vector<std::vector<reg_setting_t>> maps;
		size_t image_bytes;
		std::string message;
	};
	const refused cases[] = {
		{ "one byte past the end",
		  { { read_of(7150, 9) } },
		  7158,
		  "the test image has 7158 bytes; the read map asks for 9 bytes from address 7150" },
		{ "an address past the end",
		  { { read_of(8000, 1) } },
		  7158,
		  "the test image has 7158 bytes; the read map asks for 1 bytes from address 8000" },
		/* nearly 4 GiB: a sum in 32 bits would wrap past the image size. */
		{ "a length that wraps",
		  { { read_of(16, 0xfffffff8u) } },
		  7158,
		  "the test image has 7158 bytes; the read map asks for 4294967288 bytes from address 16" },
		{ "the second map short",
		  { { read_of(0, 4) }, { read_of(6, 4) } },
		  8,
		  "the test image has 8 bytes; the read map asks for 4 bytes from address 6" },
	};
	for (const refused &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(refusal(*descriptor(c.maps), numbered_image(c.image_bytes)), c.message);
	}
}

TEST(ReadMap, CountsBeyondTheirRoomAreRefusedBeforeAnyRead)
{
	auto maps = descriptor({ { read_of(0, 1) } });
	maps->map_count = kMapsRoom + 1;
	EXPECT_EQ(refusal(*maps, numbered_image(16)),
		  "descriptor map_count 9 exceeds its room of 8");

	auto settings = descriptor({ { read_of(0, 1) } });
	settings->maps[0].setting_count = kMapSettingsRoom + 1;
	EXPECT_EQ(refusal(*settings, numbered_image(16)),
		  "descriptor map 0 setting_count 81 exceeds its room");
}

} // namespace

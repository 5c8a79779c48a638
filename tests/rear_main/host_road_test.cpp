// SPDX-License-Identifier: Apache-2.0
/*
 * The whole road as the camera host takes it: load by file name, bind the
 * descriptor, read the EEPROM as its map says, call slots 1, 0 and 2 with
 * a record whose actuator_tuning points at a copy of the DW9763 table.
 */
#include "tests/rear_main/fixture.h"
#include "tests/kit/actuator_record.h"

using namespace camtest;

TEST_P(RearMainTest, HostRoadWithTheDw9763Table)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	ActuatorLibrary actuator_lib("quarv_imx376_ofilm_back_ii_dw9763");
	ASSERT_TRUE(actuator_lib.loaded()) << actuator_lib.error();

	const eeprom_lib_desc_t *desc = lib.open_lib();
	ASSERT_EQ(desc->map_count, 1u);
	const reg_setting_t &read = desc->maps[0].settings[0];
	ASSERT_EQ(read.operation, uint32_t(REG_OP_READ));

	/* The EEPROM holds more than the map reads; the host reads value bytes from address. */
	OtpImage eeprom = rear_main_image();
	eeprom.bytes().resize(8192, 0xee);
	std::vector<uint8_t> otp(eeprom.bytes().begin() + read.address,
				 eeprom.bytes().begin() + read.address + read.value);

	ActuatorRecord actuator;
	memcpy(actuator.bytes(), actuator_lib.open_lib(), 7192); /* the DW9763 table's size */
	const std::vector<uint8_t> table_before = actuator.snapshot();

	Record rec;
	rec.set_otp(otp);
	rec.set_actuator(actuator.table());
	desc->format_calibration_data(rec.ctrl());
	desc->get_calibration_items(rec.ctrl());
	ASSERT_NE(desc->autofocus_calibration, nullptr);
	EXPECT_EQ(desc->autofocus_calibration(rec.ctrl()), 1);

	EXPECT_EQ(rec.i32(212), 1); /* is_afc */
	/* 600/300 over 567 steps at q 128: start 232, span 415, 415 / 567 x 128 = 93.69 */
	EXPECT_EQ(actuator.i16(6168), 232);
	EXPECT_EQ(actuator.u16(6176), 93);
	EXPECT_EQ(ActuatorRecord::changed_outside_adjusted(table_before, actuator.snapshot()),
		  std::vector<size_t>{});
	EXPECT_EQ(dir.read("arcsoft_calibration_data.bin").size(), 2048u);
	EXPECT_EQ(vendor_data_open_count(), 2u);
}

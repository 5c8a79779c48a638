// SPDX-License-Identifier: Apache-2.0
#include "tests/rear_main/fixture.h"

using namespace camtest;

// Changes single fields of a valid image and checks where the PDAF and AEC values land in the
// record and with which sign. An edit inside a block's summed range needs a reseal before format,
// or the block would be rejected for its checksum. Flags lie outside that range, so a flag edit
// needs none.
TEST_P(RearMainTest, PdafCoefficientsAreSignedAndGainsUnsigned)
{
	EepromLibrary &lib = load("4", "");
	OtpImage otp = rear_main_image();
	// 0xfffe is -2 as a signed value and would be 65534 if read unsigned. The gain 0x8000 is the
	// opposite case: read as signed it would be -32768.
	otp[4596] = 0xff; /* coefficient 0: -2 */
	otp[4597] = 0xfe;
	otp[3706] = 0x80; /* left gain 0: 32768 */
	otp[3707] = 0x00;
	otp.reseal(3699, 4691, 4692);
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());

	EXPECT_EQ(rec.i16(75818), -2);
	EXPECT_EQ(rec.u16(73918), 32768);
	const std::string pd = "3 <SENSOR><  LOW> " + fn("_eeprom_format_pdafgain") + ": #: ";
	const std::vector<std::string> summary = log_summary();
	auto has = [&](const std::string &line) {
		return std::find(summary.begin(), summary.end(), line) != summary.end();
	};
	// The negative value is widened to 32 bits before it is printed in hex. Coefficient 47 is 10 *
	// 47 - 100 = 370, or 0x172.
	EXPECT_TRUE(has(pd + "PDAF PD_conversion_coeff[0] = 0xfffffffe,[-2]\n"));
	EXPECT_TRUE(has(pd + "PDAF PD_conversion_coeff[47] = 0x172,[370]\n"));
	EXPECT_TRUE(has(pd +
			"VersionNum 3, OffsetX 42405, OffsetY 42405, RatioX 42405, RatioY 42405,"
			"MapWidth 17, MapHeight 13, BEST PD_conversion_coeff -2\n"));
	EXPECT_TRUE(has(pd +
			"32768, 501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511,512, 513, "
			"514, 515, 516\n"));
}

TEST_P(RearMainTest, PdafLeavesTheRoomBeyondEntry220)
{
	EepromLibrary &lib = load();
	const OtpImage otp = rear_main_image();
	// A fill of 0x3c makes untouched 16-bit fields read 0x3c3c (15420), which no PDAF value in
	// this image equals.
	Record rec(0x3c);
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	for (size_t i = 221; i < 475; i++) {
		ASSERT_EQ(rec.u16(73918 + 2 * i), 0x3c3c) << "left " << i;
		ASSERT_EQ(rec.u16(74868 + 2 * i), 0x3c3c) << "right " << i;
	}
	// The record has room for 201 coefficients and the EEPROM supplies 48.
	for (size_t i = 48; i < 201; i++)
		ASSERT_EQ(rec.u16(75818 + 2 * i), 0x3c3c) << "coefficient " << i;
	// These four fields lie between the version and the map width and have no source in the EEPROM
	// block.
	for (size_t offset : { 73906, 73908, 73910, 73912 })
		EXPECT_EQ(rec.u16(offset), 0x3c3c) << offset;
}

TEST_P(RearMainTest, AecFieldsLandInRecordOrder)
{
	EepromLibrary &lib = load();
	OtpImage otp = rear_main_image();
	// The high byte comes first: 0x04, 0x00 is 1024, where the opposite order would give 4.
	otp[3684] = 0x04; /* brightness ratio 1024 */
	otp[3685] = 0x00;
	otp[3686] = 0x01; /* master gain 256 */
	otp[3687] = 0x00;
	otp.reseal(3683, 3694, 3695);
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	EXPECT_EQ(rec.u16(72196), 1024);
	EXPECT_EQ(rec.u16(72202), 256);
	EXPECT_EQ(rec.u16(72204), 3000); /* from 3688 */
	EXPECT_EQ(rec.u16(72198), 512);	 /* from 3690 */
	EXPECT_EQ(rec.u16(72200), 2500); /* from 3692 */
}

TEST_P(RearMainTest, AecFlagIsLoggedInHexAndLeavesDualUnset)
{
	EepromLibrary &lib = load();
	OtpImage otp = rear_main_image();
	otp[3682] = 0xff;
	Record rec;
	rec.set_otp(otp.bytes());
	const std::vector<uint8_t> before = rec.snapshot();
	lib.format(rec.ctrl());
	EXPECT_EQ(log_matching(": AEC flag empty or invalid!flag = 0xff\n").size(), 1u);
	EXPECT_EQ(changes_inside(before, rec.snapshot(), { ranges::kDualAec }), "");
	lib.items(rec.ctrl());
	EXPECT_EQ(rec.i32(232), 0);
}

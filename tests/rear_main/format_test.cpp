// SPDX-License-Identifier: Apache-2.0
#include <cmath>

#include "tests/rear_main/fixture.h"

using namespace camtest;

namespace {

// Feeds whole, zeroed, damaged and truncated EEPROM images through format and checks what reaches
// the record, the log and the exported identity. A snapshot taken before each format call lets
// changes_outside and changes_inside tell a stray write from an expected one. The items call
// follows format because it reports the blocks that format decoded in the same load of the
// library, so the order of the two matters.
std::vector<Range> rear_main_outputs()
{
	std::vector<Range> out = { ranges::kWbCalib, ranges::kAfCalib, ranges::kDualAec };
	for (const Range &r : ranges::lsc_tables())
		out.push_back(r);
	for (const Range &r : ranges::pdaf())
		out.push_back(r);
	return out;
}

} // namespace

TEST_P(RearMainTest, DecodesEveryBlockOfAValidImage)
{
	EepromLibrary &lib = load();
	const OtpImage otp = rear_main_image();
	Record rec;
	rec.set_otp(otp.bytes());
	const std::vector<uint8_t> before = rec.snapshot();
	lib.format(rec.ctrl());

	const module_identity_t *info = lib.module_info();
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(info->module_id, 0x07);
	EXPECT_EQ(info->year, 19);
	EXPECT_EQ(info->month, 6);
	EXPECT_EQ(info->day, 15);

	// The scale is 1/1024, so 614 gives 0.599609 and 691 gives 0.674805. A power of two scales
	// without rounding, which is why exact comparison works. All 16 entries of each array hold the
	// same ratio.
	for (size_t i = 0; i < 16; i++) {
		EXPECT_EQ(rec.f32(264 + 4 * i), 614 * 0.0009765625f);
		EXPECT_EQ(rec.f32(328 + 4 * i), 691 * 0.0009765625f);
	}
	EXPECT_EQ(rec.f32(392), 0.5f); /* reciprocal of Gb/Gr 2.0 */

	EXPECT_EQ(rec.i16(396), 600); /* macro */
	EXPECT_EQ(rec.i16(398), 300); /* infinity */
	EXPECT_EQ(rec.i16(400), 300); /* starting = infinity */

	// Each table takes 3540 bytes: 4 up to the first float, then four channels of 221 floats (884
	// bytes each), which puts the channels at 4, 888, 1772 and 2656. One EEPROM grid fills all
	// four tables.
	for (size_t k = 0; k < 4; k++) {
		const size_t table = 412 + 3540 * k;
		EXPECT_EQ(rec.u16(table), 221);
		for (unsigned i = 0; i < 221; i++) {
			EXPECT_EQ(rec.f32(table + 4 + 4 * i), float(lsc_value(0, i)));
			EXPECT_EQ(rec.f32(table + 888 + 4 * i), float(lsc_value(1, i)));
			EXPECT_EQ(rec.f32(table + 1772 + 4 * i), float(lsc_value(2, i)));
			EXPECT_EQ(rec.f32(table + 2656 + 4 * i), float(lsc_value(3, i)));
		}
	}

	// The EEPROM stores the master pair before the aux pair, the record the other way round. The
	// five values differ, so a plain copy in EEPROM order would fail here.
	EXPECT_EQ(rec.u16(72196), 1024); /* brightness_ratio */
	EXPECT_EQ(rec.u16(72198), 512);	 /* ref_aux_gain */
	EXPECT_EQ(rec.u16(72200), 2500); /* ref_aux_linecount */
	EXPECT_EQ(rec.u16(72202), 256);	 /* ref_master_gain */
	EXPECT_EQ(rec.u16(72204), 3000); /* ref_master_linecount */

	EXPECT_EQ(rec.u16(73904), 3);
	EXPECT_EQ(rec.u16(73914), 17);
	EXPECT_EQ(rec.u16(73916), 13);
	// Each side has room for 475 gains (73918 + 2 * 475 = 74868), of which the 17 x 13 map fills
	// 221.
	for (unsigned i = 0; i < 221; i++) {
		EXPECT_EQ(rec.u16(73918 + 2 * i), 500 + i);
		EXPECT_EQ(rec.u16(74868 + 2 * i), 700 + i);
	}
	for (unsigned i = 0; i < 48; i++)
		EXPECT_EQ(rec.i16(75818 + 2 * i), pd_coefficient(i));
	EXPECT_EQ(rec.u16(76220), 11);
	EXPECT_EQ(rec.u16(76222), 22);
	EXPECT_EQ(rec.u16(76224), 33);

	// The checks above look only at expected offsets; this one catches a write anywhere else in
	// the record.
	EXPECT_EQ(changes_outside(before, rec.snapshot(), rear_main_outputs()), "");

	lib.items(rec.ctrl());
	/* is_insensor, is_afc, is_wbc, is_lsc, is_dpc, is_ois, is_dual */
	EXPECT_EQ(calibration_items(rec), (CalibrationItems{ 0, 1, 1, 1, 0, 0, 1 }));
}

TEST_P(RearMainTest, ZeroImageLeavesOutputsAndReportsNothing)
{
	EepromLibrary &lib = load();
	/* An identity left by an earlier module, which the zero image must overwrite. */
	module_identity_t *info = const_cast<module_identity_t *>(lib.module_info());
	ASSERT_NE(info, nullptr);
	*info = { .module_id = 0x07, .year = 19, .month = 6, .day = 15 };
	const OtpImage otp(kRearImageBytes);
	Record rec;
	rec.set_otp(otp.bytes());
	const std::vector<uint8_t> before = rec.snapshot();
	lib.format(rec.ctrl());

	// AF is the one block whose range may change when its flag is bad: its three codes are set to
	// 0xffff, which reads as -1 in a signed field.
	EXPECT_EQ(changes_outside(before, rec.snapshot(), { ranges::kAfCalib }), "");
	EXPECT_EQ(rec.u16(396), 0xffff);
	EXPECT_EQ(rec.u16(398), 0xffff);
	EXPECT_EQ(rec.u16(400), 0xffff);
	// The OR is zero only if all four fields are zero. info still points into the library, so it
	// shows the identity that format has just written.
	EXPECT_EQ(info->module_id | info->year | info->month | info->day, 0);

	// The leading ": " keeps the AF pattern from also matching the PDAF line, which would make the
	// count two.
	for (const char *line :
	     { ": AWB flag empty or invalid!\n", ": LSC flag empty or invalid!\n",
	       ": AF flag empty or invalid!\n", ": PDAF flag empty or invalid!\n",
	       "AEC flag empty or invalid!flag = 0x0\n", "AS flag empty or invalid!flag = 0x0\n" })
		EXPECT_EQ(log_matching(line).size(), 1u) << line;

	// A second snapshot, because format has already changed the AF codes and only the writes of
	// items are of interest here.
	const std::vector<uint8_t> before_items = rec.snapshot();
	lib.items(rec.ctrl());
	// The seven flags are consecutive 32-bit values, from is_insensor at 208 to is_dual at 232.
	for (size_t offset = 208; offset <= 232; offset += 4)
		EXPECT_EQ(rec.i32(offset), 0) << offset;
	EXPECT_EQ(changes_outside(before_items, rec.snapshot(), { ranges::kCalibItems }), "");
}

TEST_P(RearMainTest, CorruptBlocksKeepTheirOutputs)
{
	// One damaged byte and its expected effects. The AF rows have an empty kept list because a
	// rejected AF block still gets its codes set to 0xffff, which is checked separately. The PDAF
	// rows expect all four flags at 1, since items has no flag for PDAF.
	struct Case {
		const char *what;
		size_t byte; /* raised by one */
		const char *error;
		std::vector<Range> kept;
		/* is_afc, is_wbc, is_lsc, is_dual in the items call that follows */
		int32_t afc, wbc, lsc, dual;
	};
	const std::vector<Case> cases = {
		{ "AWB checksum byte",
		  102,
		  "AWB checksum failed!\n",
		  { ranges::kWbCalib },
		  1,
		  0,
		  1,
		  1 },
		{ "unused AWB byte", 97, "AWB checksum failed!\n", { ranges::kWbCalib }, 1, 0, 1, 1 },
		{ "AWB flag 2",
		  86,
		  "AWB flag empty or invalid!\n",
		  { ranges::kWbCalib },
		  1,
		  0,
		  1,
		  1 },
		{ "unused AF byte", 72, "AF checksum failed!\n", {}, 0, 1, 1, 1 },
		{ "AF flag 2", 66, "AF flag empty or invalid!\n", {}, 0, 1, 1, 1 },
		{ "LSC point", 500, "LSC checksum failed!\n", ranges::lsc_tables(), 1, 1, 0, 1 },
		{ "LSC flag 2", 130, "LSC flag empty or invalid!\n", ranges::lsc_tables(), 1, 1, 0,
		  1 },
		{ "AEC byte 3694", 3694, "AEC checksum failed!\n", { ranges::kDualAec }, 1, 1, 1, 0 },
		{ "AEC flag 2",
		  3682,
		  "AEC flag empty or invalid!flag = 0x2\n",
		  { ranges::kDualAec },
		  1,
		  1,
		  1,
		  0 },
		{ "PDAF byte 3699", 3699, "PDAF checksum failed!\n", ranges::pdaf(), 1, 1, 1, 1 },
		{ "PDAF flag 2", 3698, "PDAF flag empty or invalid!\n", ranges::pdaf(), 1, 1, 1,
		  1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EepromLibrary &lib = load("3"); /* HIGH lines on: a decoded AF block would show */
		OtpImage otp = rear_main_image();
		// A flag goes from 1 to 2, neither empty nor valid. Any other byte puts the block's sum
		// and its stored checksum out of step, even a byte that no field uses, such as 97.
		otp[c.byte]++;
		Record rec;
		rec.set_otp(otp.bytes());
		const std::vector<uint8_t> before = rec.snapshot();
		lib.format(rec.ctrl());
		EXPECT_EQ(log_matching(c.error).size(), 1u);
		EXPECT_EQ(changes_inside(before, rec.snapshot(), c.kept), "");
		if (c.byte == 72 || c.byte == 66) {
			/* The AF codes read "none", and none are logged. */
			for (size_t offset : { 396, 398, 400 })
				EXPECT_EQ(rec.u16(offset), 0xffff) << offset;
			EXPECT_TRUE(log_matching("Macro DAC").empty());
		}
		/* A fresh load: only the blocks that passed are reported. */
		lib.items(rec.ctrl());
		/* is_insensor, is_afc, is_wbc, is_lsc, is_dpc, is_ois, is_dual */
		EXPECT_EQ(calibration_items(rec),
			  (CalibrationItems{ 0, c.afc, c.wbc, c.lsc, 0, 0, c.dual }));
	}
}

TEST_P(RearMainTest, RejectsMissingRecordAndBuffer)
{
	EepromLibrary &lib = load();
	lib.format(nullptr);
	EXPECT_EQ(log_matching(fn("_eeprom_format_calibration_data") + ": ").size(), 1u);
	EXPECT_EQ(log_matching("failed NULL pointer detected ctrl\n").size(), 1u);

	// Both calls log the same text, so without clearing the count below would be two.
	log_clear();
	lib.items(nullptr);
	EXPECT_EQ(log_matching("failed NULL pointer detected ctrl\n").size(), 1u);

	const OtpImage otp = rear_main_image();
	// The first pass gives a null pointer with the real size, the second a real pointer with size
	// 0. Each must stop after a single log line and leave the record untouched.
	for (bool null_data : { true, false }) {
		log_clear();
		Record rec;
		rec.set_otp(null_data ? nullptr : otp.data(), null_data ? otp.size() : 0);
		const std::vector<uint8_t> before = rec.snapshot();
		lib.format(rec.ctrl());
		EXPECT_EQ(changes_outside(before, rec.snapshot(), {}), "");
		const std::vector<LogLine> lines = log_lines();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].priority, 6);
		EXPECT_NE(lines[0].text.find(null_data ? "Buff pointer (nil) buffer size 7158\n"
						       : "buffer size 0\n"),
			  std::string::npos)
			<< lines[0].text;
	}
	// Still zero, as none of the calls in this load got as far as reading an identity.
	const module_identity_t *info = lib.module_info();
	EXPECT_EQ(info->module_id | info->year | info->month | info->day, 0);
}

TEST_P(RearMainTest, ShortBufferSkipsTheBlocksThatDoNotFit)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	OtpImage full = rear_main_image();
	/* Up to the AWB checksum byte: identity, AF and AWB fit, nothing later does. */
	std::vector<uint8_t> otp(full.bytes().begin(), full.bytes().begin() + 103);
	Record rec;
	rec.set_otp(otp);
	const std::vector<uint8_t> before = rec.snapshot();
	lib.format(rec.ctrl());

	EXPECT_EQ(lib.module_info()->module_id, 0x07);
	EXPECT_EQ(rec.i16(396), 600);
	EXPECT_EQ(rec.f32(392), 0.5f);
	EXPECT_EQ(changes_outside(before, rec.snapshot(), { ranges::kWbCalib, ranges::kAfCalib }),
		  "");
	// A block needs the index of its checksum byte plus one: 1903 gives 1904 for LSC, and 7012
	// gives 7013 for the arcsoft block.
	for (const char *line : { "LSC block outside buffer: buffer size 103, block needs 1904\n",
				  "PDAF block outside buffer: buffer size 103, block needs 4693\n",
				  "AEC block outside buffer: buffer size 103, block needs 3696\n",
				  "block needs 7013\n" })
		EXPECT_EQ(log_matching(line).size(), 1u) << line;
	EXPECT_FALSE(dir.exists("arcsoft_calibration_data.bin"));

	log_clear();
	const uint8_t one_byte[] = { 0 };
	// The same library is used again on purpose: the identity occupies bytes 0 to 4, so one byte
	// is too few and the values of the first call must survive.
	rec.set_otp(one_byte, 1);
	lib.format(rec.ctrl());
	EXPECT_EQ(log_matching("module identity outside buffer: buffer size 1, needs 5\n").size(),
		  1u);
	EXPECT_EQ(lib.module_info()->module_id, 0x07); /* kept from the earlier call */
}

// This one instantiation also runs the RearMainTest cases of other source files linked into the
// same program, once per module name.
INSTANTIATE_TEST_SUITE_P(RearMain, RearMainTest, ::testing::ValuesIn(kRearMainModules));

// SPDX-License-Identifier: Apache-2.0
#include "platform/vendor_data_dir.h"
#include "tests/rear_aux/fixture.h"

using namespace camtest;

namespace {

/* initial_code and region 0's code_per_step: all the adjustment may write. */
const std::vector<std::pair<size_t, size_t>> kAdjustedFields = { { 6168, 6169 }, { 6176, 6177 } };

} // namespace

// Each row checks code_per_step = (corrected macro - corrected infinity) x qvalue / total_steps
// with the fraction dropped, and initial_code = corrected infinity. For 600/200 the corrected
// codes are 694 and 95, so 599 x 128 / 400 = 191.68 gives 191. A negative range gives 0 rather
// than a wrapped value.
TEST_P(RearAuxTest, AdjustmentSpansTheCorrectedAfRange)
{
	struct Case {
		const char *what;
		uint16_t macro, infinity; /* in the OTP; 0 for no AF block */
		uint16_t total_steps;
		uint32_t qvalue;
		int16_t initial_code;
		uint16_t code_per_step;
		// The log shows the step before it is cut to the 16-bit field. With one step and qvalue
		// 4096, 599 x 4096 = 2453504 is logged, while the field keeps 2453504 modulo 65536 =
		// 28672.
		uint32_t logged_per_step;
		const char *marco_line; /* nullptr: none */
	};
	const Case cases[] = {
		{ "600/200", 600, 200, 400, 128, 95, 191, 191, "marco: 694, infinity: 95" },
		{ "500/100", 500, 100, 400, 128, 0, 190, 190, "marco: 594, infinity: 0" },
		{ "1000/200", 1000, 200, 400, 128, 15, 322, 322, "marco: 1023, infinity: 15" },
		{ "512/128", 512, 128, 400, 128, 26, 184, 184, "marco: 603, infinity: 26" },
		{ "macro below infinity", 100, 200, 400, 128, 0, 327, 327,
		  "marco: 1023, infinity: 0" },
		{ "no AF block", 0, 0, 400, 128, 222, 128, 128, nullptr },
		{ "one step, q 4096", 600, 200, 1, 4096, 95, 28672, 2453504,
		  "marco: 694, infinity: 95" },
		{ "300 steps, q 64", 600, 200, 300, 64, 95, 127, 127, "marco: 694, infinity: 95" },
		{ "negative range", 3000, 2000, 400, 128, 1775, 0, 0,
		  "marco: 1023, infinity: 1775" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EepromLibrary &lib = load();
		OtpImage otp = rear_aux_image();
		// A macro of 0 is the table's own mark for "clear the AF flag". The library then finds no
		// valid AF block and falls back to one code per step, which is qvalue itself.
		if (c.macro)
			put_af_codes(otp, c.macro, c.infinity);
		else
			otp[66] = 0;
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());

		ActuatorRecord actuator;
		actuator.single_region(c.total_steps, c.qvalue);
		rec.set_actuator(actuator.table());
		// Formatting logs its own AF lines, so the log is emptied here to leave only what the
		// adjustment writes for the exact comparison below.
		log_clear();
		EXPECT_EQ(lib.autofocus(rec.ctrl()), 1);

		EXPECT_EQ(actuator.i16(6168), c.initial_code);
		EXPECT_EQ(actuator.u16(6176), c.code_per_step);
		const std::string prefix =
			"6 <SENSOR><ERROR> " + fn("_autofocus_calibration") + ": #: ";
		// Built in the order the library logs: the codes line only when there is a calibration,
		// then the step line. The export's failure goes in front afterwards because the export
		// runs before the tuning is adjusted.
		std::vector<std::string> expected;
		if (c.marco_line)
			expected.push_back(prefix + "[morvek af otp] " + c.marco_line + "\n");
		expected.push_back(prefix + "[morvek af otp] adjusted code_per_step: " +
				   std::to_string(c.logged_per_step) +
				   ", qvalue: " + std::to_string(c.qvalue) + "\n");
		/* No crosstalk folder is set: the export's open fails first. */
		expected.insert(expected.begin(), "6 <SENSOR><ERROR> " +
							  fn("_eeprom_get_crosstalk") +
							  ": #: failed to write crosstalk\n");
		EXPECT_EQ(log_summary(), expected);
	}
}

// Without calibration the step becomes qvalue, 128 / 128 = 1 code per step, however many steps the
// tuning has.
TEST_P(RearAuxTest, Dw9763TuningWithoutAfCalibrationGetsOneCodePerStep)
{
	// With a folder in place the crosstalk export succeeds silently, which is why the log below
	// holds a single line.
	VendorDataDir dir;
	EepromLibrary &lib = load();
	OtpImage otp = rear_aux_image();
	otp[66] = 0; /* AF block invalid */
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	// The adjustment recognises missing calibration by this macro code, so the test is pointless
	// unless formatting left 0xffff here.
	ASSERT_EQ(rec.u16(396), 0xffff);

	ActuatorRecord actuator;
	actuator.dw9763_tuning();
	rec.set_actuator(actuator.table());
	const std::vector<uint8_t> before = actuator.snapshot();
	log_clear();
	EXPECT_EQ(lib.autofocus(rec.ctrl()), 1);

	EXPECT_EQ(actuator.u16(6176), 128);
	EXPECT_EQ(actuator.i16(6168), 222);
	// The allowed range leaves out initial_code, so this also proves that the start code 222 is
	// the tuning's own and was not rewritten.
	EXPECT_EQ(actuator_changes_outside(before, actuator.snapshot(), { { 6176, 6177 } }), "");
	EXPECT_TRUE(log_matching("marco").empty());
	EXPECT_EQ(log_summary(),
		  (std::vector<std::string>{
			  "6 <SENSOR><ERROR> " + fn("_autofocus_calibration") +
			  ": #: [morvek af otp] adjusted code_per_step: 128, qvalue: 128\n" }));
}

// Guards against stray writes into the record or the other tuning fields, and against a result
// that drifts when the adjustment runs more than once.
TEST_P(RearAuxTest, AdjustmentWritesOnlyStartAndRegionZeroStepAndRepeatsAlike)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	const OtpImage otp = rear_aux_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());

	ActuatorRecord actuator;
	actuator.dw9763_tuning();
	/* qvalue's upper half is never read. */
	actuator.put_u16(6182, 0x5c5c);
	rec.set_actuator(actuator.table());
	// Taken after formatting, so that any difference found later comes from the adjustment alone.
	const std::vector<uint8_t> record_before = rec.snapshot();
	const std::vector<uint8_t> before = actuator.snapshot();
	EXPECT_EQ(lib.autofocus(rec.ctrl()), 1);

	/* 599 codes over 567 steps, q 128: 135.22 */
	EXPECT_EQ(actuator.i16(6168), 95);
	EXPECT_EQ(actuator.u16(6176), 135);
	const std::vector<uint8_t> after = actuator.snapshot();
	EXPECT_EQ(actuator_changes_outside(before, after, kAdjustedFields), "");
	EXPECT_EQ(changes_outside(record_before, rec.snapshot(), {}), "");

	// The inputs are the corrected codes, the step bounds and qvalue, and the adjustment writes
	// none of them. A second call therefore reaches the same 95 and 135 instead of scaling its own
	// result.
	EXPECT_EQ(lib.autofocus(rec.ctrl()), 1);
	EXPECT_EQ(actuator.snapshot(), after);
}

// Both ends of the range are accepted and their outer neighbours refused. A refusal returns 0 and
// must leave the tuning untouched, initial_code included.
TEST_P(RearAuxTest, QvalueOutsideOneTo4096IsRejected)
{
	struct Case {
		uint32_t qvalue; /* the whole 32-bit word */
		bool accepted;
		uint16_t code_per_step;
		const char *line;
	};
	// Only the lower 16 bits count: 0x00010000 reads as 0 and is refused, while 0xffff0080 reads
	// as 128 and gives 599 x 128 / 400 = 191.
	const Case cases[] = {
		{ 0, false, 0, "Invalid qvalue 0\n" },
		{ 1, true, 1, "adjusted code_per_step: 1, qvalue: 1\n" },	      /* 1.4975 */
		{ 4096, true, 6133, "adjusted code_per_step: 6133, qvalue: 4096\n" }, /* 6133.76 */
		{ 4097, false, 0, "Invalid qvalue 4097\n" },
		{ 0x00010000, false, 0, "Invalid qvalue 0\n" },
		{ 0xffff0080, true, 191, "adjusted code_per_step: 191, qvalue: 128\n" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.qvalue);
		// A folder per case, so that the file looked for at the end was exported by this case's
		// call.
		VendorDataDir dir;
		EepromLibrary &lib = load();
		const OtpImage otp = rear_aux_image();
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());

		ActuatorRecord actuator;
		actuator.single_region(400, c.qvalue);
		rec.set_actuator(actuator.table());
		const std::vector<uint8_t> before = actuator.snapshot();
		log_clear();
		EXPECT_EQ(lib.autofocus(rec.ctrl()), c.accepted ? 1 : 0);
		EXPECT_EQ(log_matching(c.line).size(), 1u);
		if (c.accepted) {
			EXPECT_EQ(actuator.u16(6176), c.code_per_step);
		} else {
			EXPECT_EQ(actuator.snapshot(), before);
			// Neither AF line may appear, which shows that qvalue is checked before the codes are
			// logged.
			EXPECT_TRUE(log_matching("marco").empty());
			EXPECT_TRUE(log_matching("adjusted").empty());
		}
		/* The crosstalk export ran before the tuning was looked at. */
		EXPECT_TRUE(dir.exists("back_crosstalk_data.bin"));
	}
}

// total_steps is the last region's step_bound[0] minus region 0's step_bound[1], kept in 16 bits.
// Bounds 0 and 1 thus give 65535 steps, which is accepted, while equal bounds give 0, which would
// be a division by zero and returns 0.
TEST_P(RearAuxTest, TotalStepsIsTakenModulo65536AndZeroIsRejected)
{
	struct Case {
		const char *what;
		uint16_t region_size;
		uint16_t region0_low; /* step_bound[1] of region 0 */
		uint16_t last_high;   /* step_bound[0] of the last region */
		int result;
		uint16_t code_per_step;
	};
	const Case cases[] = {
		{ "equal bounds", 1, 567, 567, 0, 0 },
		{ "last region ends where region 0 starts", 3, 300, 300, 0, 0 },
		{ "wraps to 65535", 1, 1, 0, 1, 1 }, /* 599 / 65535 x 128 = 1.17 */
		{ "three regions, 400 steps", 3, 100, 500, 1, 191 },
		{ "five regions, 400 steps", 5, 0, 400, 1, 191 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EepromLibrary &lib = load();
		const OtpImage otp = rear_aux_image();
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());

		ActuatorRecord actuator;
		actuator.dw9763_tuning();
		actuator.put_u16(6170, c.region_size);
		// Must be written before the last region's bound. With one region both are the same word
		// and the case's value replaces 9999; with more regions 9999 stays and would spoil the
		// step count if it were used.
		actuator.put_u16(6172,
				 9999); /* region 0's own upper bound counts only as the last */
		actuator.put_u16(6174, c.region0_low);
		// Regions are 12 bytes apart, so with three regions the last upper bound is at 6172 + 24 =
		// 6196.
		actuator.put_u16(6172 + 12 * (c.region_size - 1), c.last_high);
		rec.set_actuator(actuator.table());
		const std::vector<uint8_t> before = actuator.snapshot();
		log_clear();
		EXPECT_EQ(lib.autofocus(rec.ctrl()), c.result);
		if (c.result == 0) {
			EXPECT_EQ(log_matching(": Invalid total_steps count: 0\n").size(), 1u);
			EXPECT_EQ(actuator.snapshot(), before);
		} else {
			EXPECT_EQ(actuator.u16(6176), c.code_per_step);
			EXPECT_EQ(actuator_changes_outside(before, actuator.snapshot(),
							   kAdjustedFields),
				  "");
		}
	}
}

// The last region is located through region_size, so the count has to be checked before any bound
// is read.
TEST_P(RearAuxTest, RegionSizeOutsideOneToFiveIsRejected)
{
	// The nearest values outside 1 to 5, and the largest the 16-bit field can hold.
	for (uint16_t region_size : { 0, 6, 0xffff }) {
		SCOPED_TRACE(region_size);
		EepromLibrary &lib = load();
		const OtpImage otp = rear_aux_image();
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());

		ActuatorRecord actuator;
		actuator.dw9763_tuning();
		actuator.put_u16(6170, region_size);
		rec.set_actuator(actuator.table());
		const std::vector<uint8_t> before = actuator.snapshot();
		log_clear();
		EXPECT_EQ(lib.autofocus(rec.ctrl()), 0);
		EXPECT_EQ(actuator.snapshot(), before);
		const std::vector<std::string> lines = log_matching("Invalid region_size ");
		ASSERT_EQ(lines.size(), 1u);
		// The helper puts # in place of the source line number, which keeps the expected text
		// stable when the library is edited.
		EXPECT_EQ(without_line_number(lines[0]),
			  "<SENSOR><ERROR> " + fn("_autofocus_calibration") +
				  ": #: Invalid region_size " + std::to_string(region_size) +
				  ", expected 1 to 5\n");
		// No total_steps complaint follows, so the call stops at the region count without
		// computing steps.
		EXPECT_TRUE(log_matching("total_steps").empty());
	}
}

// A missing record counts as nothing to do and returns 1; 0 is the answer to a tuning that was
// refused. The call returns before the export, so no file is opened.
TEST_P(RearAuxTest, MissingRecordReturnsOneAndDoesNothing)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	EXPECT_EQ(lib.autofocus(nullptr), 1);
	EXPECT_TRUE(log_lines().empty());
	EXPECT_EQ(vendor_data_open_count(), 0u);
	EXPECT_FALSE(dir.exists("back_crosstalk_data.bin"));
}

// The export does not depend on the tuning, so it still writes the file when no actuator table was
// set. The missing tuning is not an error and is not logged.
TEST_P(RearAuxTest, MissingActuatorTuningStillExportsAndReturnsOne)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	const OtpImage otp = rear_aux_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	const std::vector<uint8_t> before = rec.snapshot();
	log_clear();
	EXPECT_EQ(lib.autofocus(rec.ctrl()), 1);
	EXPECT_EQ(dir.read("back_crosstalk_data.bin"), expected_crosstalk_file());
	EXPECT_TRUE(log_lines().empty());
	EXPECT_EQ(changes_outside(before, rec.snapshot(), {}), "");
}

// The codes are put straight into the record without formatting, which allows combinations that a
// decoded OTP would not give.
TEST_P(RearAuxTest, OnlyTheMacroCodeSaysThereIsNoAfCalibration)
{
	struct Case {
		const char *what;
		uint16_t macro, infinity; /* written straight into af_calib */
		// An infinity of 0xffff is copied bit for bit and reads as -1 in this signed field.
		int16_t initial_code;
		uint16_t code_per_step;
		const char *final_line;
	};
	const Case cases[] = {
		/* macro 0xffff: nothing measured, whatever the infinity field holds */
		{ "macro 0xffff", 0xffff, 200, 222, 128,
		  "[morvek af otp] adjusted code_per_step: 128, qvalue: 128\n" },
		/* infinity 0xffff alone is a code: 600 - 65535 is negative, so 0 per step */
		{ "infinity 0xffff", 600, 0xffff, -1, 0,
		  "[morvek af otp] adjusted code_per_step: 0, qvalue: 128\n" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EepromLibrary &lib = load();
		Record rec;
		rec.put_u16(396, c.macro);
		rec.put_u16(398, c.infinity);
		// Infinity has two places in af_calib, and formatting fills both with the same code, so
		// the test does too.
		rec.put_u16(400, c.infinity);
		ActuatorRecord actuator;
		actuator.single_region(400, 128, 222);
		rec.set_actuator(actuator.table());
		const std::vector<uint8_t> before = actuator.snapshot();
		EXPECT_EQ(lib.autofocus(rec.ctrl()), 1); /* no buffer: no crosstalk export */
		EXPECT_EQ(actuator.i16(6168), c.initial_code);
		EXPECT_EQ(actuator.u16(6176), c.code_per_step);
		EXPECT_EQ(actuator_changes_outside(before, actuator.snapshot(), kAdjustedFields),
			  "");
		const std::vector<std::string> summary = log_summary();
		ASSERT_FALSE(summary.empty());
		// Only the last line is compared, because the export's complaint about the absent buffer
		// comes earlier in the log.
		EXPECT_EQ(summary.back(), "6 <SENSOR><ERROR> " + fn("_autofocus_calibration") +
						  ": #: " + c.final_line);
	}
}

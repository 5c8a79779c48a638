// SPDX-License-Identifier: Apache-2.0
#include "tests/rear_main/fixture.h"
#include "tests/kit/actuator_record.h"

using namespace camtest;

namespace {

// Checks how autofocus turns the AF codes of the OTP image and the actuator record into a start
// code and a code per step. The fixture's adjust builds and formats an image, runs autofocus on
// the given actuator record and returns the outcome in this struct, along with bytes changed
// elsewhere. The tests compare worked values, rejected and limiting tunings, the choice of region,
// a repeated call and calls with nothing to adjust. Format must run before autofocus, which uses
// the codes that format has read.
struct Adjusted {
	int result;
	int16_t initial_code;
	uint16_t code_per_step;
	std::vector<size_t> stray; /* bytes changed outside the two adjusted fields */
};

} // namespace

// The OTP image and Record are members so that a test can call autofocus again on rec_ after
// adjust has returned. The actuator record belongs to the test and has to outlive such calls.
class RearMainAutofocus : public RearMainTest
{
protected:
	/* Formats an image with these AF codes (or an invalid AF block), then adjusts. */
	Adjusted adjust(ActuatorRecord &actuator, int macro, int infinity)
	{
		EepromLibrary &lib = *lib_;
		OtpImage otp = rear_main_image();
		// A negative macro clears the AF flag, which makes the block invalid. Otherwise the codes
		// are replaced and the block sealed again, so that format accepts them.
		if (macro < 0) {
			otp[66] = 0;
		} else {
			otp.be16(70, uint16_t(macro));
			otp.be16(68, uint16_t(infinity));
			otp.reseal(67, 81, 82);
		}
		otp_ = otp;
		rec_ = std::make_unique<Record>();
		rec_->set_otp(otp_.bytes());
		lib.format(rec_->ctrl());
		// Removes the lines logged by format, leaving those of autofocus for the tests to inspect.
		log_clear();
		rec_->set_actuator(actuator.table());
		const std::vector<uint8_t> before = actuator.snapshot();
		const int result = lib.autofocus(rec_->ctrl());
		// The start code is at 6168 and region 0's code per step at 6176. Changes to other bytes
		// are reported as stray.
		return { result, actuator.i16(6168), actuator.u16(6176),
			 ActuatorRecord::changed_outside_adjusted(before, actuator.snapshot()) };
	}

	void SetUp() override
	{
		RearMainTest::SetUp();
		load();
	}

	// As a member it is set up before SetUp loads the module, and it stays for the autofocus
	// calls, which export the ArcSoft file again.
	VendorDataDir dir_;
	OtpImage otp_{ 0 };
	std::unique_ptr<Record> rec_;
};

TEST_P(RearMainAutofocus, WorkedValues)
{
	struct Case {
		int macro, infinity; /* macro < 0: no AF calibration */
		uint16_t total_steps;
		uint32_t qvalue;
		int16_t initial_code;
		uint16_t code_per_step;
		const char *final_line;
	};
	// The rows follow one calculation, with range = macro - infinity in 16 bits. The start is
	// infinity - 0.225 x range, truncated: 300 - 67.5 gives 232. The span is 1.385 x 300 = 415.5,
	// cut to 415, and 415 / 400 x 128 = 132.8 gives 132. For 500/50 the start is negative and
	// becomes 0, and the span is 1.16 x 450 + 50 = 572, giving 183. Without AF calibration the
	// start stays at the record's 77 and the step equals qvalue.
	const Case cases[] = {
		{ 600, 300, 400, 128, 232, 132,
		  "initial code 232, adjusted code_per_step: 132, qvalue: 128\n" },
		{ 500, 50, 400, 128, 0, 183,
		  "initial code 0, adjusted code_per_step: 183, qvalue: 128\n" },
		{ 300, 300, 400, 128, 300, 0,
		  "initial code 300, adjusted code_per_step: 0, qvalue: 128\n" },
		{ -1, 0, 400, 128, 77, 128,
		  "initial code 77, adjusted code_per_step: 128, qvalue: 128\n" },
		/* start 9 - 9.225 truncates to 0: not negative, so the 1.385 span (56) */
		{ 50, 9, 400, 128, 0, 17,
		  "initial code 0, adjusted code_per_step: 17, qvalue: 128\n" },
		/*
		 * start 9 - 9.675 truncates to 0: the 1.385 span 59.555 gives 604; taken as
		 * negative, the 1.16 span 58.88 would give 593
		 */
		{ 52, 9, 400, 4096, 0, 604,
		  "initial code 0, adjusted code_per_step: 604, qvalue: 4096\n" },
		/* start 1 (from 1.65): just above, span 8.31 */
		{ 9, 3, 400, 4096, 1, 81,
		  "initial code 1, adjusted code_per_step: 81, qvalue: 4096\n" },
		/* macro below infinity: the range wraps to 65336 and the start goes negative */
		{ 100, 300, 400, 128, 0, 24348,
		  "initial code 0, adjusted code_per_step: 24348, qvalue: 128\n" },
		/* per_step 1699840 keeps only its low 16 bits */
		{ 600, 300, 1, 4096, 232, 61440,
		  "initial code 232, adjusted code_per_step: 1699840, qvalue: 4096\n" },
		/* only the low 16 bits of qvalue count */
		{ 600, 300, 400, 0x10080, 232, 132,
		  "initial code 232, adjusted code_per_step: 132, qvalue: 128\n" },
	};
	for (const Case &c : cases) {
		ActuatorRecord actuator(0x5a);
		actuator.single_region(c.total_steps, c.qvalue, 77);
		const Adjusted got = adjust(actuator, c.macro, c.infinity);
		const std::string what = std::to_string(c.macro) + "/" + std::to_string(c.infinity);
		EXPECT_EQ(got.result, 1) << what;
		EXPECT_EQ(got.initial_code, c.initial_code) << what;
		EXPECT_EQ(got.code_per_step, c.code_per_step) << what;
		EXPECT_TRUE(got.stray.empty()) << what;
		const std::vector<std::string> summary = log_summary();
		ASSERT_GE(summary.size(), 2u);
		const std::string af =
			"6 <SENSOR><ERROR> " + fn("_autofocus_calibration") + ": #: ";
		// The result is the second to last line, since a successful run closes with Exit. It shows
		// the step before it is cut to 16 bits, hence 1699840 beside a stored 61440.
		EXPECT_EQ(summary[summary.size() - 2], af + c.final_line) << what;
		EXPECT_EQ(summary.back(), af + "Exit\n");
		if (c.macro >= 0)
			EXPECT_EQ(log_matching("[morvek af otp] marco: " + std::to_string(c.macro) +
					       ", infinity: " + std::to_string(c.infinity) + "\n")
					  .size(),
				  1u);
		else
			EXPECT_TRUE(log_matching("marco").empty());
	}
}

TEST_P(RearMainAutofocus, RejectsUnusableTunings)
{
	struct Case {
		const char *what;
		uint16_t region_size;
		uint16_t last_upper,
			first_lower; /* step_bound[0] of the last region, [1] of region 0 */
		uint32_t qvalue;
		const char *error;
	};
	// Steps are the last region's step_bound[0] minus region 0's step_bound[1], so 300 - 300
	// across two regions is also zero. Of qvalue the low 16 bits count: 0x30000 reads as 0.
	const Case cases[] = {
		{ "no steps", 1, 0, 0, 128, "Invalid total_steps count: 0\n" },
		{ "bounds equal across regions", 2, 300, 300, 128,
		  "Invalid total_steps count: 0\n" },
		{ "qvalue 0", 1, 400, 0, 0, "Invalid qvalue 0\n" },
		{ "qvalue 4097", 1, 400, 0, 4097, "Invalid qvalue 4097\n" },
		{ "qvalue low bits 0", 1, 400, 0, 0x30000, "Invalid qvalue 0\n" },
		{ "region_size 0", 0, 400, 0, 128, "Invalid region_size 0, expected 1 to 5\n" },
		{ "region_size 6", 6, 400, 0, 128, "Invalid region_size 6, expected 1 to 5\n" },
	};
	for (const Case &c : cases) {
		ActuatorRecord actuator(0x11);
		actuator.put_u16(6168, 222);
		actuator.put_u16(6170, c.region_size);
		actuator.put_u16(6174, c.first_lower); /* region 0 step_bound[1] */
		actuator.put_u16(6176, 9);
		actuator.put_u32(6180, c.qvalue);
		// Regions are 12 bytes apart, so region_size 2 puts the upper bound at 6184. Sizes outside
		// 1 to 5 fall back to region 0, which keeps the test's own write in place.
		const size_t last = c.region_size >= 1 && c.region_size <= 5 ? c.region_size - 1
									     : 0;
		actuator.put_u16(6172 + 12 * last, c.last_upper);
		const std::vector<uint8_t> before = actuator.snapshot();
		const Adjusted got = adjust(actuator, 600, 300);
		EXPECT_EQ(got.result, 0) << c.what;
		// A rejected tuning must leave the whole record as it was, including the start code set
		// before the check.
		EXPECT_EQ(actuator.snapshot(), before) << c.what;
		const std::vector<std::string> summary = log_summary();
		EXPECT_EQ(summary.back(),
			  "6 <SENSOR><ERROR> " + fn("_autofocus_calibration") + ": #: " + c.error)
			<< c.what;
	}
}

TEST_P(RearMainAutofocus, AcceptsTheBoundsOfQvalueAndWrappedSteps)
{
	ActuatorRecord q4096;
	q4096.single_region(400, 4096, 0);
	EXPECT_EQ(adjust(q4096, 600, 300).result, 1);

	/* 10 - 20 wraps to 65526 steps. */
	ActuatorRecord wrapped;
	wrapped.single_region(10, 128, 0);
	wrapped.put_u16(6174, 20);
	const Adjusted got = adjust(wrapped, 600, 300);
	EXPECT_EQ(got.result, 1);
	EXPECT_EQ(got.code_per_step, 0); /* 415 / 65526 x 128 = 0.81 */
}

TEST_P(RearMainAutofocus, UsesTheLastUsedRegionForTheTravel)
{
	ActuatorRecord actuator;
	actuator.single_region(999, 128, 0);
	actuator.put_u16(6170, 3);
	actuator.put_u16(6172 + 24, 400); /* region 2 step_bound[0] */
	const Adjusted got = adjust(actuator, 600, 300);
	// Region 2 supplies the 400. Had region 0's 999 been used, the result would be 415 / 999 x 128
	// = 53.
	EXPECT_EQ(got.code_per_step, 132);
}

TEST_P(RearMainAutofocus, RepeatedCallsGiveTheSameTuning)
{
	ActuatorRecord actuator;
	actuator.single_region(400, 128, 0);
	adjust(actuator, 600, 300);
	const std::vector<uint8_t> first = actuator.snapshot();
	// The second run finds the adjusted fields already written, so it must work from the OTP codes
	// and the bounds, not from its own earlier output.
	EXPECT_EQ(lib_->autofocus(rec_->ctrl()), 1);
	EXPECT_EQ(actuator.snapshot(), first);
}

TEST_P(RearMainAutofocus, NothingToAdjust)
{
	Record rec;
	const OtpImage otp = rear_main_image();
	rec.set_otp(otp.bytes());
	lib_->format(rec.ctrl());
	// Empties the export first, so the 2048 bytes below prove that autofocus writes it even
	// without an actuator record.
	dir_.write("arcsoft_calibration_data.bin", {});
	EXPECT_EQ(lib_->autofocus(rec.ctrl()), 1); /* actuator_tuning NULL */
	EXPECT_EQ(dir_.read("arcsoft_calibration_data.bin").size(), 2048u);
	EXPECT_EQ(lib_->autofocus(nullptr), 1);
}

// A derived fixture is a test suite of its own in GoogleTest and needs its own instantiation to
// run.
INSTANTIATE_TEST_SUITE_P(RearMain, RearMainAutofocus, ::testing::ValuesIn(kRearMainModules));

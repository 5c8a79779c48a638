/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The rear libraries' whole log, compared line by line with RearTranscript
 * (tests/kit/rear_transcript.h) at levels 0, 3, 4 and 5, on an image and
 * on copies with one block broken at a time.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "tests/kit/log.h"
#include "tests/kit/otp_image.h"
#include "tests/kit/plugin.h"
#include "tests/kit/rear_transcript.h"
#include "tests/kit/record.h"
#include "tests/kit/scratch_dir.h"

namespace camtest {

/* One block broken: its flag byte set, or its checksum byte raised by one. */
struct BlockBreakage {
	const char *what;
	size_t byte; /* 0: the image as it is */
	int flag;    /* the flag's new value, or -1 to raise the byte by one */
};

inline void apply_breakage(OtpImage &otp, const BlockBreakage &b)
{
	if (!b.byte)
		return;
	if (b.flag >= 0)
		otp[b.byte] = uint8_t(b.flag);
	else
		otp[b.byte]++;
}

/*
 * For each case and level: a fresh library from load(level), a format, an
 * items and an AF adjustment without an actuator record (which returns 1),
 * and its log equal to the transcript written out from the same bytes.
 */
template <typename Load>
void expect_whole_transcripts(Load load, const std::string &module, bool main,
			      const OtpImage &image, std::span<const BlockBreakage> cases)
{
	for (const BlockBreakage &b : cases) {
		OtpImage otp = image;
		apply_breakage(otp, b);
		RearTranscript want(module, main, otp);
		want.format();
		want.items();
		want.autofocus_without_actuator();
		for (int level : { 0, 3, 4, 5 }) {
			SCOPED_TRACE(std::string(b.what) + ", level " + std::to_string(level));
			VendorDataDir dir;
			EepromLibrary &lib = load(std::to_string(level));
			Record rec;
			rec.set_otp(otp.bytes());
			lib.format(rec.ctrl());
			lib.items(rec.ctrl());
			EXPECT_EQ(lib.autofocus(rec.ctrl()), 1);
			EXPECT_EQ(transcript_difference(log_summary(), want.at(level)), "");
		}
	}
}

} // namespace camtest

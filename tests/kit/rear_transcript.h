/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The complete log of a rear library for a format call, an items call and
 * an AF adjustment without an actuator record, written out from an OTP
 * image's bytes at the documented offsets: flags, checksums, values. Each
 * line carries its kind; at() keeps the lines a log level lets through
 * (ERROR always, HIGH from 3, LOW from 4, DBG from 5), in log_summary()
 * form. The two rear families differ in a few lines, named by `main`.
 */
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/kit/otp_image.h"

namespace camtest {

// Each public call appends the lines one library call is to print, of every kind, and at() filters
// them afterwards, so one transcript serves all levels. The calls must be made in the order in
// which the test calls the library, because lines_ only grows. Values are recomputed from a copy
// of the image taken at construction, so later edits to the image do not count. The image must be
// full size, as offsets up to 7012 are read directly. transcript_difference then compares the
// result with the log.
class RearTranscript
{
public:
	// The order matters: the values index kFrom and kPrefix.
	enum Kind { ERROR, HIGH, LOW, DBG };

	RearTranscript(const std::string &module, bool main, const OtpImage &otp)
		: m_(module), main_(main), otp_(otp.bytes())
	{}

	std::vector<std::string> at(int level) const
	{
		// The lowest level that shows each kind. Level 3, for example, keeps ERROR and HIGH lines
		// and drops LOW and DBG.
		static constexpr int kFrom[] = { 0, 3, 4, 5 };
		std::vector<std::string> out;
		for (const Line &line : lines_)
			if (level >= kFrom[line.kind])
				out.push_back(line.text);
		return out;
	}

	/* Format entry on a 7158-byte buffer, with the side file's folder writable. */
	void format()
	{
		const std::string entry = "_eeprom_format_calibration_data";
		add(LOW, entry, "Total bytes in OTP buffer: " + std::to_string(otp_.size()));
		// The numbers are not padded: bytes 7, 21, 3, 9 print as "module_id = 0x7,2021-3-9". For
		// main the line is an ERROR and so shows at every level.
		add(main_ ? ERROR : LOW, "_read_info",
		    "module_id = 0x" + hex(otp_[1]) + ",20" + std::to_string(otp_[2]) + "-" +
			    std::to_string(otp_[3]) + "-" + std::to_string(otp_[4]));
		// The order is that of the expected log, not of the offsets: AF lies at 66, before white
		// balance at 86, yet comes third.
		awb();
		lsc();
		af();
		pdaf();
		if (main_) {
			aec();
			arcsoft();
		}
	}

	void items()
	{
		// Uses valid(), not checked(), because the items entry logs only its one summary line and
		// no checksum lines.
		const bool afc = valid(66, 67, 81, 82), wbc = valid(86, 87, 101, 102),
			   lsc = valid(130, 131, 1902, 1903);
		// Without main the flag is 0 whatever the bytes at 3682 hold.
		const bool dual = main_ && valid(3682, 3683, 3694, 3695);
		add(LOW, "_eeprom_get_calibration_items",
		    "is_wbc:" + bit(wbc) + ",is_afc:" + bit(afc) + ",is_lsc:" + bit(lsc) +
			    ",is_dpc:0,is_insensor:0,is_ois:0, is_dual:" + bit(dual));
	}

	/* The AF adjustment with actuator_tuning NULL: its entry line and the export. */
	void autofocus_without_actuator()
	{
		add(DBG, "_autofocus_calibration", "Enter");
		if (main_)
			arcsoft();
		else
			crosstalk();
	}

private:
	struct Line {
		Kind kind;
		std::string text;
	};

	static std::string hex(unsigned value)
	{
		char text[16];
		snprintf(text, sizeof(text), "%x", value);
		return text;
	}
	static std::string bit(bool b) { return b ? "1" : "0"; }

	uint16_t be16(size_t offset) const
	{
		return static_cast<uint16_t>(otp_[offset] << 8 | otp_[offset + 1]);
	}
	// Reads the word as two's complement: 0xfff0 is -16.
	int16_t s16(size_t offset) const { return static_cast<int16_t>(be16(offset)); }
	unsigned long sum(size_t first, size_t last) const
	{
		unsigned long s = 0;
		for (size_t k = first; k <= last; k++)
			s += otp_[k];
		return s;
	}
	bool valid(size_t flag, size_t first, size_t last, size_t pos) const
	{
		// The same test as in checked(), without its log lines; the two must stay in step.
		return otp_[flag] == 1 && sum(first, last) % 255 + 1 == otp_[pos];
	}

	void add(Kind kind, const std::string &suffix, const std::string &message)
	{
		// The leading digit is the Android log priority, 6 for error and 3 for debug, as
		// log_summary() prints it. HIGH, LOW and DBG share 3 and differ only in the tag.
		static const char *const kPrefix[] = { "6 <SENSOR><ERROR> ", "3 <SENSOR>< HIGH> ",
						       "3 <SENSOR><  LOW> ", "3 <SENSOR><  DBG> " };
		// print_matrix is the one function whose name is logged without the module name in front.
		// The "#" stands where without_line_number() puts it.
		const std::string function = suffix == "print_matrix" ? suffix : m_ + suffix;
		lines_.push_back({ kind, kPrefix[kind] + function + ": #: " + message + "\n" });
	}

	/*
	 * Flag test, then the checksum routine's lines; true when the block
	 * passed. flag_error is the whole flag message.
	 */
	bool checked(const std::string &step, size_t flag, size_t first, size_t last, size_t pos,
		     const std::string &flag_error, const std::string &name)
	{
		// A wrong flag ends the step with a single error; the checksum routine is not entered and
		// leaves no lines.
		if (otp_[flag] != 1) {
			add(ERROR, step, flag_error);
			return false;
		}
		add(DBG, "_checksum", "Enter");
		const unsigned long s = sum(first, last);
		// "Enter" and "Exit" appear either way, the "good" line only on a match, and the failure
		// line only after "Exit".
		const bool good = s % 255 + 1 == otp_[pos];
		if (good)
			add(DBG, "_checksum",
			    "Checksum good, pos:" + std::to_string(pos) + ", sum:" +
				    std::to_string(s) + " buf: " + std::to_string(otp_[pos]));
		add(DBG, "_checksum", "Exit");
		if (!good)
			add(ERROR, step, name + " checksum failed!");
		return good;
	}

	static std::string fixed(double value, const char *form = "%f")
	{
		char text[64];
		snprintf(text, sizeof(text), form, value);
		return text;
	}

	void awb()
	{
		const std::string step = "_eeprom_format_wbdata";
		add(DBG, step, "Enter.");
		// A failed block returns here, so its closing "Exit." line is not expected either. The
		// other steps do the same.
		if (!checked(step, 86, 87, 101, 102, "AWB flag empty or invalid!", "AWB"))
			return;
		const auto ratio = [&](size_t offset) {
			// 0.0009765625 is 1/1024, so a word of 512 prints as 0.500000. The product is taken in
			// float before it is widened.
			return fixed(double(float(be16(offset)) * 0.0009765625f));
		};
		add(LOW, step,
		    std::string(main_ ? "OTP:" : "") + "AWB:D65 awb_r_over_gr: " + ratio(90) +
			    ",awb_b_over_gr: " + ratio(92) + ",awb_gb_over_gr: " + ratio(94));
		add(DBG, step, "Exit.");
	}

	void lsc()
	{
		const std::string step = "_eeprom_format_lensshading";
		add(DBG, step, "Enter.");
		if (!checked(step, 130, 131, 1902, 1903, "LSC flag empty or invalid!", "LSC"))
			return;
		const char *const headings[] = { "R", "GR", "GB", "B" };
		for (unsigned channel = 0; channel < 4; channel++) {
			add(LOW, step, std::string("LSC MESH ") + headings[channel] + " MATRIX");
			for (unsigned row = 0; row < 13; row++) {
				std::string text;
				for (unsigned col = 0; col < 17; col++) {
					// Each grid point holds four words in heading order, 8 bytes in all. Row 1,
					// column 0 of GR is point 17, at 135 + 136 + 2 = 273. The last word, B of
					// point 220, starts at 1901 and ends at 1902, the last byte of the block.
					const unsigned i = 17 * row + col;
					text += fixed(
						double(float(be16(135 + 8 * i + 2 * channel))),
						"%.6ff");
					// The space is missing after column 10 only, and nothing follows column 16.
					// The comparison is exact, so this has to stay.
					if (col == 10)
						text += ",";
					else if (col < 16)
						text += ", ";
				}
				add(LOW, "print_matrix", text);
			}
		}
		add(DBG, step, "Exit");
	}

	void af()
	{
		const std::string step = "_eeprom_format_afdata";
		add(DBG, step, "Enter.");
		if (!checked(step, 66, 67, 81, 82, "AF flag empty or invalid!", "AF"))
			return;
		const int16_t infinity = s16(68), macro = s16(70);
		add(HIGH, step,
		    "Macro DAC " + std::to_string(macro) + ",Infinity DAC " +
			    std::to_string(infinity) + ", Starting DAC " +
			    std::to_string(infinity));
		// The same text is HIGH for main and ERROR otherwise, so at level 0 it shows only without
		// main.
		add(main_ ? HIGH : ERROR, step,
		    "UP DAC " + std::to_string(s16(78)) + ",DOWN DAC " + std::to_string(s16(76)) +
			    ", UP_DOWN DAC " + std::to_string(s16(80)));
		if (!main_) {
			const int32_t d = int32_t(macro) - int32_t(infinity);
			add(ERROR, step,
			    "[morvek af otp] AF OTP(horizontal) DAC: macro " +
				    std::to_string(macro) + " infinity " +
				    std::to_string(infinity) + " dac range " + std::to_string(d));
			// With infinity 200 and macro 600 the range is 400. The macro becomes 600 + 30 + 64 =
			// 694 and infinity 200 - 25 - 80 = 95, so the new range is 599. Macro is capped at
			// 1023, and infinity becomes 0 where the margin exceeds it.
			const double r = double(float(uint32_t(d)));
			int32_t new_macro = int32_t((30.0 + r * 0.16) + macro);
			if (new_macro >= 1023)
				new_macro = 1023;
			const int32_t new_infinity =
				25.0 + r * 0.2 > infinity ? 0
							  : int32_t((-25.0 - r * 0.2) + infinity);
			add(ERROR, step,
			    "[morvek af otp] AF new DAC with margin and lens sag: macro " +
				    std::to_string(new_macro) + " infinity " +
				    std::to_string(new_infinity) + " dac range " +
				    std::to_string(new_macro - new_infinity));
		}
		// Logged as an ERROR, so a valid AF block leaves this line even at level 0.
		add(ERROR, step, "EXIT " + m_ + step);
	}

	void pdaf()
	{
		const std::string step = "_eeprom_format_pdafgain";
		add(DBG, step, "Enter");
		if (!checked(step, 3698, 3699, 4691, 4692, "PDAF flag empty or invalid!", "PDAF"))
			return;
		for (unsigned i = 0; i < 48; i++) {
			// Held as a signed int, so a negative coefficient prints sign-extended: -16 gives
			// 0xfffffff0,[-16], while 5 gives 0x05,[5].
			const int coeff = s16(4596 + 2 * i);
			add(LOW, step,
			    "PDAF PD_conversion_coeff[" + std::to_string(i) + "] = 0x" +
				    hex2(coeff) + ",[" + std::to_string(coeff) + "]");
		}
		// The 42405 in the next line is 0xa5a5, so the transcript holds only for a record filled
		// with 0xa5 before the format call.
		add(LOW, step, "-------------PDAF GAIN DUMP------------");
		/* offset_x, offset_y, ratio_x and ratio_y: the record's 0xa5 fill */
		add(LOW, step,
		    "VersionNum " + std::to_string(be16(3700)) +
			    ", OffsetX 42405, OffsetY 42405, RatioX 42405, RatioY 42405,MapWidth " +
			    std::to_string(be16(3702)) + ", MapHeight " +
			    std::to_string(be16(3704)) + ", BEST PD_conversion_coeff " +
			    std::to_string(s16(4596)));
		// Each map is 13 rows of 17 words, 442 bytes, so the right one starts at 3706 + 442 =
		// 4148.
		const struct {
			const char *heading;
			size_t first;
		} maps[] = { { "-----------Left_GainMap----------------", 3706 },
			     { "-----------Right_GainMap----------------", 4148 } };
		for (const auto &map : maps) {
			add(LOW, step, map.heading);
			for (unsigned row = 0; row < 13; row++) {
				std::string text;
				for (unsigned col = 0; col < 17; col++) {
					text += std::to_string(
						be16(map.first + 2 * (17 * row + col)));
					// Here the space is missing after column 11, not after 10 as in the lens
					// shading rows.
					if (col == 11)
						text += ",";
					else if (col < 16)
						text += ", ";
				}
				add(LOW, step, text);
			}
		}
		add(DBG, step, "Exit");
	}

	static std::string hex2(int value)
	{
		char text[16];
		snprintf(text, sizeof(text), "%02x", static_cast<unsigned>(value));
		return text;
	}

	void aec()
	{
		const std::string step = "_eeprom_format_dcdata";
		add(DBG, step, "Enter");
		if (!checked(step, 3682, 3683, 3694, 3695,
			     "AEC flag empty or invalid!flag = 0x" + hex(otp_[3682]), "AEC"))
			return;
		/* printed in the record's order, which is not the OTP's */
		add(HIGH, step, "AEC brightness_ratio = " + std::to_string(be16(3684)) + "\n");
		// These messages carry their own newline and add() appends another, so each text ends in
		// two.
		add(HIGH, step, "AEC ref_aux_gain = " + std::to_string(be16(3690)) + "\n");
		add(HIGH, step, "AEC ref_aux_linecount = " + std::to_string(be16(3692)) + "\n");
		add(HIGH, step, "AEC ref_master_gain = " + std::to_string(be16(3686)) + "\n");
		add(HIGH, step, "AEC ref_master_linecount = " + std::to_string(be16(3688)) + "\n");
		add(DBG, step, "Exit");
	}

	void arcsoft()
	{
		const std::string step = "_eeprom_format_arcsoft";
		add(DBG, step, "Enter");
		// Comes before the flag test, so it is expected for a wrong flag as well. 0x1362 is 4962.
		add(DBG, step, "arcsoft flag[0x1362] = 0x" + hex(otp_[4962]));
		if (!checked(step, 4962, 4963, 7011, 7012,
			     "AS flag empty or invalid!flag = 0x" + hex(otp_[4962]), "AS"))
			return;
		add(LOW, step, "-----------AS Data----------------");
		// One line per byte from 4964 to 7011. The checksum also covers 4963, which is not
		// printed.
		for (unsigned i = 0; i < 2048; i++)
			add(LOW, step,
			    "AS_Data[" + std::to_string(i) +
				    "] =  " + std::to_string(otp_[4964 + i]) + " \n");
		add(DBG, step, "Exit");
	}

	void crosstalk()
	{
		const std::string step = "_eeprom_get_crosstalk";
		// The block is only checked; none of its bytes are logged.
		add(DBG, step, "Enter!");
		if (!checked(step, 4962, 4963, 5522, 5523, "crosstalk : empty or invalid data!",
			     "crosstalk"))
			return;
		add(DBG, step, "Exit!");
	}

	std::string m_;
	bool main_;
	std::vector<uint8_t> otp_;
	std::vector<Line> lines_;
};

/* "" when the two logs are equal, else where they first part. */
inline std::string transcript_difference(const std::vector<std::string> &got,
					 const std::vector<std::string> &want)
{
	// Runs to the end of the longer log, so missing or surplus lines at the tail count as a
	// difference.
	for (size_t i = 0; i < got.size() || i < want.size(); i++) {
		const std::string g = i < got.size() ? got[i] : "(end of log)\n";
		const std::string w = i < want.size() ? want[i] : "(end of log)\n";
		if (g != w)
			return "line " + std::to_string(i) + " of " + std::to_string(got.size()) +
			       " is\n  " + g + "expected " + std::to_string(want.size()) +
			       " lines, this one\n  " + w;
	}
	return "";
}

} // namespace camtest

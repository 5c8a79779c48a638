// SPDX-License-Identifier: Apache-2.0
#include "camhost/check/image_check.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/codec.h"
#include "model/family_maps.h"
#include "model/grid_stats.h"

namespace camhost {

using nlohmann::json;

namespace {

/* The plausible white-balance ratios of every family's description (frame/layout_types.h). */
constexpr double kRatioMin = kPlausibleWbRatio.low;
constexpr double kRatioMax = kPlausibleWbRatio.high;
constexpr const char *kChannels[] = { "r", "gr", "gb", "b" };

std::string hex_bytes(std::span<const uint8_t> bytes)
{
	std::string text;
	char part[4];
	for (uint8_t b : bytes) {
		snprintf(part, sizeof(part), "%02x", b);
		text += part;
	}
	return text;
}

json ratio(std::span<const uint8_t> image, uint32_t offset)
{
	const uint16_t raw = be16(image, offset);
	return { { "raw", raw }, { "value", raw / 1024.0 } };
}

void warn_ratio(json &warnings, const char *name, const json &r)
{
	const double v = r["value"].get<double>();
	if (v < kRatioMin || v > kRatioMax) {
		char text[128];
		snprintf(text, sizeof(text), "%s %.4f is outside %.1f to %.1f", name, v, kRatioMin,
			 kRatioMax);
		warnings.push_back(text);
	}
}

void decode_af(std::span<const uint8_t> image, json &values, json &warnings)
{
	using namespace rear_map;
	const uint16_t infinity = be16(image, kAfInfinity);
	const uint16_t macro = be16(image, kAfMacro);
	values = { { "infinity", infinity },
		   { "macro", macro },
		   { "down", be16(image, kAfDown) },
		   { "up", be16(image, kAfUp) },
		   { "up_down", be16(image, kAfUpDown) } };
	if (macro <= infinity)
		warnings.push_back("macro code " + std::to_string(macro) +
				   " is not above infinity code " + std::to_string(infinity));
}

void decode_awb(const family_layout &layout, std::span<const uint8_t> image, json &values,
		json &warnings)
{
	const bool front = !find_layout_field(layout.fields, "awb", "gb_gr_form");
	values["r_over_gr"] = ratio(image, front ? front_map::kAwbRGr : rear_map::kAwbRGr);
	values["b_over_gr"] = ratio(image, front ? front_map::kAwbBGr : rear_map::kAwbBGr);
	values["gb_over_gr"] = ratio(image, front ? front_map::kAwbGbGr : rear_map::kAwbGbGr);
	if (!front)
		values["gb_gr_form"] = image[rear_map::kAwbGbGrForm];
	warn_ratio(warnings, "R/Gr", values["r_over_gr"]);
	warn_ratio(warnings, "B/Gr", values["b_over_gr"]);
	warn_ratio(warnings, "Gb/Gr", values["gb_over_gr"]);
}

void decode_lsc(const family_layout &layout, std::span<const uint8_t> image, json &values,
		json &warnings)
{
	const uint32_t base = find_layout_field(layout.fields, "lsc", "r")->offset;
	for (unsigned c = 0; c < 4; c++) {
		std::vector<uint16_t> points(kGridPoints);
		for (unsigned i = 0; i < kGridPoints; i++)
			points[i] = be16(image, base + 8 * i + 2 * c);
		json summary = grid_summary(std::span<const uint16_t>(points));
		if (summary["centre"] != summary["min"])
			warnings.push_back(std::string("lsc ") + kChannels[c] + ": centre " +
					   summary["centre"].dump() +
					   " is not the grid's minimum " + summary["min"].dump() +
					   " (row " + summary["min_at"]["row"].dump() +
					   ", column " + summary["min_at"]["column"].dump() + ")");
		values[kChannels[c]] = std::move(summary);
	}
}

void decode_aec(std::span<const uint8_t> image, json &values)
{
	using namespace rear_map;
	values = { { "brightness_ratio", be16(image, kAecBrightnessRatio) },
		   { "master_gain", be16(image, kAecMasterGain) },
		   { "master_linecount", be16(image, kAecMasterLinecount) },
		   { "aux_gain", be16(image, kAecAuxGain) },
		   { "aux_linecount", be16(image, kAecAuxLinecount) } };
}

void decode_pdaf(std::span<const uint8_t> image, json &values)
{
	using namespace rear_map;
	std::vector<uint16_t> left(kGridPoints), right(kGridPoints);
	for (unsigned i = 0; i < kGridPoints; i++) {
		left[i] = be16(image, kPdafLeft + 2 * i);
		right[i] = be16(image, kPdafRight + 2 * i);
	}
	json coefficients = json::array();
	for (unsigned i = 0; i < kPdafCoeffs; i++)
		coefficients.push_back(static_cast<int16_t>(be16(image, kPdafCoeff + 2 * i)));
	json extra = json::array();
	for (unsigned i = 0; i < kPdafExtraWords; i++)
		extra.push_back(be16(image, kPdafExtra + 2 * i));
	values = { { "version", be16(image, kPdafVersion) },
		   { "width", be16(image, kPdafWidth) },
		   { "height", be16(image, kPdafHeight) },
		   { "left", grid_summary(std::span<const uint16_t>(left)) },
		   { "right", grid_summary(std::span<const uint16_t>(right)) },
		   { "extra", std::move(extra) },
		   { "coefficients", std::move(coefficients) } };
}

void decode_export(std::span<const uint8_t> data, json &values)
{
	values = { { "bytes", data.size() }, { "head", hex_bytes(data.first(16)) } };
}

unsigned days_in_month(unsigned year, unsigned month)
{
	static constexpr unsigned kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
	const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
	return month == 2 && leap ? 29 : kDays[month - 1];
}

/* A manufacturing date no calendar has: month 183, or 31 April. */
void warn_date(json &warnings, uint8_t year, uint8_t month, uint8_t day)
{
	const std::string date = "manufacturing date " + date_text(year, month, day) + ": ";
	if (month < 1 || month > 12) {
		warnings.push_back(date + "month " + std::to_string(month) + " is outside 1 to 12");
		return;
	}
	const unsigned last = days_in_month(2000u + year, month);
	if (day < 1 || day > last)
		warnings.push_back(date + "day " + std::to_string(day) + " is outside 1 to " +
				   std::to_string(last) + " for that month");
}

void decode_front_info(std::span<const uint8_t> image, json &values, json &warnings)
{
	using namespace front_map;
	values = { { "module_id", image[kModuleId] },
		   { "date", date_text(image[kYear], image[kMonth], image[kDay]) },
		   { "extra", hex_bytes(image.subspan(kInfoExtra, kInfoExtraBytes)) } };
	warn_date(warnings, image[kYear], image[kMonth], image[kDay]);
}

} // namespace

std::string date_text(uint8_t year, uint8_t month, uint8_t day)
{
	char text[32];
	snprintf(text, sizeof(text), "%04d-%02d-%02d", 2000 + year, month, day);
	return text;
}

json check_image(const module_desc &module, std::span<const uint8_t> image)
{
	const family_layout &layout = *module.layout;
	json report = { { "module", module.name }, { "kind", layout.title } };
	if (!sealing_layout_block(layout, "identity")) {
		using namespace rear_map;
		json warnings = json::array();
		warn_date(warnings, image[kYear], image[kMonth], image[kDay]);
		report["identity"] = { { "module_id", image[kModuleId] },
				       { "date", date_text(image[kYear], image[kMonth], image[kDay]) },
				       { "warnings", warnings } };
	}

	bool all_valid = true;
	json blocks = json::array();
	for (const layout_block &lb : layout.blocks) {
		const otp_block &b = lb.bytes;
		const uint8_t flag = image[b.flag];
		const uint8_t stored = image[b.checksum];
		const uint8_t expected = block_checksum(image, b);
		const bool present = flag == 1;
		const bool matches = stored == expected;
		json block = { { "name", lb.name },
			       { "flag_offset", b.flag },
			       { "flag", flag },
			       { "present", present },
			       { "range", { b.first, b.last } },
			       { "checksum_offset", b.checksum },
			       { "checksum_stored", stored },
			       { "checksum_expected", expected },
			       { "checksum_ok", matches } };
		const bool valid = present && matches;
		block["status"] = valid      ? "valid"
				  : !present ? (flag == 0 ? "empty" : "bad flag")
					     : "checksum mismatch";
		all_valid = all_valid && valid;

		json values = json::object();
		json warnings = json::array();
		const std::string name = lb.name;
		if (present) {
			if (name == "af")
				decode_af(image, values, warnings);
			else if (name == "awb")
				decode_awb(layout, image, values, warnings);
			else if (name == "lsc")
				decode_lsc(layout, image, values, warnings);
			else if (name == "aec")
				decode_aec(image, values);
			else if (name == "pdaf")
				decode_pdaf(image, values);
			else if (name == "arcsoft")
				decode_export(image.subspan(rear_map::kArcsoftData,
							    rear_map::kArcsoftBytes),
					      values);
			else if (name == "crosstalk")
				decode_export(image.subspan(b.first, b.last - b.first + 1), values);
			else if (name == "module_info")
				decode_front_info(image, values, warnings);
		}
		/* Moved, not copied: the LSC and PDAF summaries are the bulk of a report. */
		block["values"] = std::move(values);
		block["warnings"] = std::move(warnings);
		blocks.push_back(std::move(block));
	}
	report["blocks"] = std::move(blocks);
	report["valid"] = all_valid;
	return report;
}

} // namespace camhost

// SPDX-License-Identifier: Apache-2.0
#include "model/derived.h"

#include "model/codec.h"

namespace camhost {

namespace {

constexpr uint16_t kQvalueMax = 4096;

/* Truncation toward zero, saturated: C++ leaves the conversion of an out-of-range value undefined. */
int32_t to_i32(double value)
{
	if (value >= 2147483648.0)
		return INT32_MAX;
	// Written as a negated comparison so that NaN also lands here and gives INT32_MIN. Values
	// between -2147483649 and -2147483648 pass, since truncation brings them back into range.
	if (!(value > -2147483649.0))
		return INT32_MIN;
	return static_cast<int32_t>(value);
}

/* Truncation toward zero; negative values (and NaN) give 0, values past the range saturate. */
template <typename Real> uint32_t to_u32(Real value)
{
	if (!(value > Real(0)))
		return 0;
	if (value >= Real(4294967296.0))
		return UINT32_MAX;
	return static_cast<uint32_t>(value);
}

/* Exact in single precision: a 16-bit value over a power of two. */
float awb_ratio(const family_layout &layout, std::span<const uint8_t> image, std::string_view name)
{
	// The lookup result is dereferenced unchecked, so the family must describe an awb field of
	// this name.
	const layout_field &f = *find_layout_field(layout.fields, "awb", name);
	return physical_float(f, stored_value(image, f));
}

} // namespace

bool block_usable(std::span<const uint8_t> image, const otp_block &b)
{
	// The extent test comes first: the flag and checksum are read only once the block is known to
	// fit.
	return otp_block_extent(b) <= image.size() && read_block_state(image, b).valid();
}

bool key_usable(const family_layout &layout, std::span<const uint8_t> image, std::string_view key)
{
	const layout_block *b = sealing_layout_block(layout, key);
	return b && block_usable(image, b->bytes);
}

white_balance record_white_balance(const family_layout &layout, std::span<const uint8_t> image)
{
	// No flag or checksum is tested here, unlike in record_af_codes; the caller does that first.
	const float gb = awb_ratio(layout, image, "gb_over_gr");
	const layout_field *form = find_layout_field(layout.fields, "awb", "gb_gr_form");
	const bool as_stored = form && stored_value(image, *form) != 0;
	return { .r_over_gr = awb_ratio(layout, image, "r_over_gr"),
		 .b_over_gr = awb_ratio(layout, image, "b_over_gr"),
		 .gr_over_gb = as_stored ? gb : 1.0f / gb };
}

af_codes widened_af_codes(int16_t macro, int16_t infinity)
{
	const int32_t difference = int32_t(macro) - int32_t(infinity);
	// A macro below infinity wraps to a huge range: 100 and 200 give about 4294967296, so the
	// results end at 1023 and 0. For 600 and 200 the range is 400, giving macro 694 and infinity
	// 95.
	const double range =
		static_cast<double>(static_cast<float>(static_cast<uint32_t>(difference)));
	int32_t new_macro = to_i32((30.0 + range * 0.16) + double(macro));
	if (new_macro >= 1023)
		new_macro = 1023;
	const int32_t new_infinity = 25.0 + range * 0.2 > double(infinity)
					     ? 0
					     : to_i32((-25.0 - range * 0.2) + double(infinity));
	/* the record keeps the low 16 bits */
	return { .macro = static_cast<uint16_t>(new_macro),
		 .infinity = static_cast<uint16_t>(new_infinity) };
}

af_codes record_af_codes(const family_layout &layout, std::span<const uint8_t> image)
{
	if (!key_usable(layout, image, "af"))
		return {};
	const uint16_t macro =
		uint16_t(stored_value(image, *find_layout_field(layout.fields, "af", "macro")));
	const uint16_t infinity =
		uint16_t(stored_value(image, *find_layout_field(layout.fields, "af", "infinity")));
	if (layout.af_codes == af_code_rule::widened)
		return widened_af_codes(static_cast<int16_t>(macro),
					static_cast<int16_t>(infinity));
	return { .macro = macro, .infinity = infinity };
}

fitted_tuning fit_tuning(actuator_fit_rule rule, const actuator_tuning_t &before, af_codes codes)
{
	fitted_tuning t{ 1, before.initial_code, before.region_params[0].code_per_step };
	// Copied before t changes, so each refusal returns the tuning's own values.
	const fitted_tuning refused{ 0, t.initial_code, t.code_per_step };
	if (rule == actuator_fit_rule::none)
		return t;
	/* region_size picks the last region; outside 1..kActuatorRegions the tuning is refused. */
	if (before.region_size < 1 || before.region_size > kActuatorRegions)
		return refused;
	const uint16_t total =
		static_cast<uint16_t>(before.region_params[before.region_size - 1].step_bound[0] -
				      before.region_params[0].step_bound[1]);
	/* only the low 16 bits of qvalue count */
	const uint16_t q = static_cast<uint16_t>(before.region_params[0].qvalue & 0xffff);
	// total is a divisor below, so 0 must stop here.
	if (total == 0 || q == 0 || q > kQvalueMax)
		return refused;
	// Without AF calibration the call still succeeds: one step takes q codes and the initial code
	// stays.
	if (codes.macro == kNoAfCalibration) {
		t.code_per_step = q;
		return t;
	}
	float codes_covered;
	if (rule == actuator_fit_rule::with_margins) {
		/* start 22.5 % of the range below infinity, or at 0; steps end 16 % of it past macro */
		const uint16_t range = static_cast<uint16_t>(codes.macro - codes.infinity);
		const int32_t start = to_i32(double(codes.infinity) + double(range) * -0.225);
		// Tested after truncation, so a start of -0.5 counts as 0, not below it. Macro 600,
		// infinity 200: start 110, 400 * 1.385 = 554 codes covered. Macro 500, infinity 50: start
		// -51 becomes 0, and 50 + 522 = 572 codes are counted from 0.
		const bool below_zero = start < 0;
		t.initial_code = static_cast<int16_t>(below_zero ? 0 : start);
		codes_covered = static_cast<float>(
			to_u32(below_zero ? double(codes.infinity) + double(range) * 1.16
					  : double(range) * 1.385));
	} else {
		// Signed here, so macro below infinity gives a negative span, which to_u32 turns into 0
		// codes per step.
		codes_covered = static_cast<float>(int32_t(codes.macro) - int32_t(codes.infinity));
		t.initial_code = static_cast<int16_t>(codes.infinity);
	}
	// 554 codes over a total of 400 with q 16 give 22.16, stored as 22.
	t.code_per_step = static_cast<uint16_t>(
		to_u32(codes_covered / static_cast<float>(total) * static_cast<float>(q)));
	return t;
}

} // namespace camhost

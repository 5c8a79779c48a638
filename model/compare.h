// SPDX-License-Identifier: Apache-2.0
/*
 * The one reference of what a plug-in must leave: the record it filled
 * (white balance, AF codes, lens shading, PDAF, dual-camera AEC, the
 * calibration items), module_info_t, the tuning its AF adjustment fitted
 * and its side files, against what the family's description reads from
 * the same image (model/codec.h) and the rules of model/derived.h. A
 * usable block's outputs hold the model's values, an unusable one's are
 * left as they were. camhost lot --with-library and the differential fuzz
 * checks report these differences.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actuator/actuator_driver_table.h"
#include "frame/eeprom_ctrl.h"
#include "frame/layout_types.h"
#include "model/derived.h"

namespace camhost {

struct record_difference {
	std::string field;   /* as the record names it: lens_shading.table0.b[220] */
	std::string source;  /* the description's field it comes from: lsc.b[220]; or "" */
	std::string library; /* what the plug-in wrote */
	std::string model;   /* what the model expects */

	/* "field (from source): library L, model M" */
	std::string text() const;
};

/* A side file as the plug-in left it; no bytes when it was not written. */
struct exported_file {
	const layout_export *file;
	std::optional<std::vector<uint8_t>> bytes;
};

struct adjustment_call {
	const actuator_tuning_t *before;
	const actuator_tuning_t *after;
	int result;
	std::optional<af_codes> codes = {}; /* the record's codes it read; none: the model's */
};

/* What the plug-in produced; a part left empty is not compared. */
struct plugin_output {
	const eeprom_ctrl_t *record = nullptr; /* after the format call (and the items call) */
	const eeprom_ctrl_t *before = nullptr; /* before it: what an unusable block leaves */
	bool items = false;		       /* the items call filled calib_items */
	/* For a family that exports its identity (exports_module_info): nullptr is a difference. */
	bool identity_looked_up = false;
	const module_identity_t *identity = nullptr;
	std::optional<adjustment_call> adjustment;
	std::span<const exported_file> exports;
};

struct compare_options {
	std::string_view only_key; /* only the outputs of this block key ("lsc"); empty: all */
	/* Test hook: the model's value of this field is one more (a side file: byte 0 flipped). */
	std::string altered;
};

/*
 * One family's comparison, dump after dump: what it looks up in the
 * description by name (each member's field, the blocks that seal the
 * items) is looked up once, not for every dump.
 */
class output_comparison
{
public:
	explicit output_comparison(const family_layout &layout);
	~output_comparison();
	output_comparison(const output_comparison &) = delete;
	output_comparison &operator=(const output_comparison &) = delete;

	/* Every difference, in the description's order of blocks and fields. */
	std::vector<record_difference> compare(std::span<const uint8_t> image,
					       const plugin_output &output,
					       const compare_options &options = {}) const;

	struct plan;

private:
	std::unique_ptr<const plan> plan_;
};

/* The same for a single dump. */
std::vector<record_difference> compare_output(const family_layout &layout,
					      std::span<const uint8_t> image,
					      const plugin_output &output,
					      const compare_options &options = {});

} // namespace camhost

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Explains every block of an EEPROM image from the family's description:
 * flag, stored and expected checksum, decoded values and plausibility
 * warnings. No plug-in is involved.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "camhost/io/json_text.h"
#include "model/codec.h"
#include "model/grid_stats.h"
#include "model/modules.h"

namespace camhost {

/*
 * How a family's check report is written, worked out once from its
 * description: each key's members in the report's key order, the
 * warnings the fields' attributes ask for, the report's own members
 * among the keys no block seals. Writing a report then reads the image
 * straight into JSON text, with nothing built in between: the lot writes
 * one a dump.
 */
class check_plan
{
public:
	explicit check_plan(const module_desc &module);

	/*
	 * The report as JSON, the one writer of it: camhost check --json and
	 * the "check" of each lot record. The image must hold at least the
	 * family's image_bytes.
	 */
	void write(json_writer &w, std::span<const uint8_t> image) const;
	/*
	 * The same, with what the caller has read of the image already: its
	 * blocks' states in OTP order and its read_grid_summaries
	 * (model/grid_stats.h).
	 */
	void write(json_writer &w, std::span<const uint8_t> image,
		   std::span<const block_state> states, const grid_summaries &grids) const;

private:
	/* A step of a key's values, in the description's order: a field, or the year, month and day as one date. */
	struct step {
		const layout_field *field;
		const layout_field *month = nullptr, *day = nullptr; /* set for a date */
		int grid = -1; /* a grid field's grid_ordinal */
	};
	/* A member of a key's values object, in key order: the value of the key's last step of that name. */
	struct member {
		std::string text; /* "name": */
		size_t step;
	};
	struct key_plan {
		std::string_view key;
		const layout_block *block = nullptr; /* null for a key no block seals */
		/* The block is written out as a side file. */
		const layout_export *exported = nullptr;
		std::vector<step> steps = {};
		std::vector<member> members = {};
		/* The members before "warnings" in an unsealed key's values. */
		size_t warnings_at = 0;
		/* A member named "warnings", which the warnings replace. */
		bool warnings_named = false;
		/*
		 * A block's members that never change, written once as text, each
		 * up to the key of the next one that does: "checksum_offset":82,
		 * "checksum_ok":, then "flag_offset":...,"present":, then
		 * "range":[...],"status":
		 */
		std::string checksum_text = {}, name_text = {}, range_text = {};
	};
	/* A member of the report: its own (blocks, kind, module, valid) or an unsealed key's values. */
	static constexpr size_t kOwnMember = size_t(-1);
	struct report_member {
		std::string_view name;
		size_t key; /* into keys_, or kOwnMember */
	};
	static void render_block_texts(key_plan &k);
	void write_key_values(json_writer &w, std::span<const uint8_t> image, const key_plan &k,
			      bool with_warnings, const grid_summaries &grids,
			      std::vector<std::string> &warnings) const;
	void write_block(json_writer &w, std::span<const uint8_t> image, const key_plan &k,
			 const block_state &state, const grid_summaries &grids) const;

	const module_desc *module_;
	std::vector<key_plan>
		keys_; /* the unsealed keys, then from blocks_from_ the blocks in OTP order */
	size_t blocks_from_ = 0;
	std::vector<report_member> members_;
};

/* The report of one image, as text and parsed (for the text report and --json's indented form). */
std::string check_report_text(const module_desc &module, std::span<const uint8_t> image);
nlohmann::json check_report_json(const module_desc &module, std::span<const uint8_t> image);

/* Bytes a grid summary's text takes at most: 16 integers, a double and its names. */
inline constexpr size_t kGridSummaryChars = 320;

/* A grid summary's object: centre, corners, falloff, max, min, min_at (column, row). */
template <typename T> void put_grid_summary(json_chars &t, const grid_stats<T> &s)
{
	t.put(R"({"centre":)").number(s.centre).put(R"(,"corners":[)");
	for (size_t k = 0; k < s.corners.size(); k++)
		(k ? t.put(',') : t).number(s.corners[k]);
	t.put(R"(],"falloff":)").number(s.falloff).put(R"(,"max":)").number(s.max);
	t.put(R"(,"min":)").number(s.min).put(R"(,"min_at":{"column":)").number(s.min_column);
	t.put(R"(,"row":)").number(s.min_row).put("}}");
}

/* "2019-06-15" from the OTP's year - 2000, month and day. */
std::string date_text(uint8_t year, uint8_t month, uint8_t day);

} // namespace camhost

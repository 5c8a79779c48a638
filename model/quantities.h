/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What camhost lot reads from a dump, straight from its bytes by the
 * family's description (frame/layout_types.h, the family's layout.h):
 * each block's status, the quantities the family screens
 * (family_layout::screened), the warnings on a block whose flag is set,
 * and the module identity. No report is built in between.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frame/layout_types.h"
#include "model/codec.h"
#include "model/grid_stats.h"

namespace camhost {

/* A screened quantity, the block it comes from, and its unit. */
struct lot_quantity {
	std::string name;
	std::string block;
	std::string unit; /* "ratio", "gain", "DAC code" or "code" (docs/camhost.md) */
};

/* Every quantity of the family, in the order of its screened fields. */
std::vector<lot_quantity> lot_quantities(const family_layout &layout);

enum class block_status : uint8_t { valid, empty, bad_flag, checksum_mismatch };

constexpr block_status status_of(const block_state &s)
{
	return s.valid()       ? block_status::valid
	       : s.flag == 0   ? block_status::empty
	       : !s.flag_set() ? block_status::bad_flag
			       : block_status::checksum_mismatch;
}

/* "valid", "empty", "bad flag", "checksum mismatch": as camhost check words it. */
const char *block_status_name(block_status status);
/* Days of a month (1 to 12) of the Gregorian calendar: a date's day is checked against it. */
unsigned days_in_month(int year, int month);

/* "af: checksum mismatch (stored 0x12, expected 0x34)", "awb: empty (flag 0x00 at byte 86, expected 0x01)". */
std::string block_detail(const layout_block &block, const block_state &state);

/* A block that is not valid, as a lot keeps it: a few bytes where its detail line takes ~50. */
struct block_fault {
	uint32_t block; /* its index in the layout */
	block_state state;
};

/* block_detail of the fault's block. */
std::string block_detail(const family_layout &layout, const block_fault &fault);

/* The module id, manufacturing date and the identity line of a dump. */
struct dump_identity {
	int module_id = -1; /* -1: the image carries no identity */
	std::string date;   /* "YYYY-MM-DD"; empty when there is none */
	std::string text;   /* "module 7, 2019-06-15" (front: ", " and its extra bytes in hex) */
};

/*
 * A family's screening, resolved once: the field of every quantity and
 * the block that seals it, so that a dump costs no look-up by name.
 * image holds at least layout.image_bytes bytes; states has one entry
 * per block of the layout, in its order.
 */
class lot_screening
{
public:
	explicit lot_screening(const family_layout &layout);

	const family_layout &layout() const { return layout_; }
	const std::vector<lot_quantity> &quantities() const { return quantities_; }
	/* Every block's state, in the layout's order. */
	void read_states(std::span<const uint8_t> image, std::span<block_state> states) const;
	/* One value per quantity; NaN where the block is not valid. grids: read_grid_summaries'. */
	void values(std::span<const uint8_t> image, std::span<const block_state> states,
		    const grid_summaries &grids, std::span<double> out) const;
	/* "block: text" for each warning of a block whose flag is 1, in block order. */
	void warnings(std::span<const uint8_t> image, std::span<const block_state> states,
		      const grid_summaries &grids, std::vector<std::string> &out) const;
	/* The identity, when no block seals it or its block's flag is 1. */
	dump_identity identity(std::span<const uint8_t> image,
			       std::span<const block_state> states) const;

private:
	struct screened {
		const layout_screen *screen;
		const layout_field *field, *minus;
		size_t block;
		size_t grid; /* the field's grid_ordinal, for a shading or extremes statistic */
	};
	const family_layout &layout_;
	std::vector<lot_quantity> quantities_;
	std::vector<screened> screened_;
	/* Fields with a plausible range, and their block. */
	std::vector<std::pair<const layout_field *, size_t>> plausible_;
	const layout_field &module_id_, &year_, &month_, &day_;
	std::vector<const layout_field *> identity_bytes_; /* shown in hex */
	/* Index of the block that seals the identity, or npos. */
	size_t identity_block_;
	std::string date(std::span<const uint8_t> image) const;
	void date_warning(std::span<const uint8_t> image, const char *block,
			  std::vector<std::string> &out) const;
};

} // namespace camhost

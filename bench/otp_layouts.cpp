// SPDX-License-Identifier: Apache-2.0
#include "bench/otp_layouts.h"

#include <stdexcept>

#include "module_registry.h"

namespace camhost {

namespace {

// Holds the block tables of each module kind and the registry's module table, and answers lookups
// in them by name or kind. The block tables are checked at compile time. The lookups return
// pointers, references and spans into these static arrays, so nothing is copied and callers own
// nothing. find_block searches what blocks_of returns, and block_of turns its nullptr into an
// exception.
constexpr char kFp5510a[] = "quarv_ov16885_fp5510a";
constexpr char kDw9763[] = "quarv_imx376_ofilm_back_ii_dw9763";

/* The focus actuator of each family's modules; the front module has none. */
constexpr const char *family_actuator(module_kind kind)
{
	return kind == module_kind::rear_main ? kFp5510a :
	       kind == module_kind::rear_aux  ? kDw9763 :
						nullptr;
}

/* Every module of the registry, cmake/modules.cmake. */
#define CAMHOST_MODULE_ROW(name, family, supplier) \
	{ #name, module_kind::family, family_actuator(module_kind::family) },
// The registry's family is pasted after module_kind::, so a family without an enumerator does not
// compile. The order of the rows matters: family_module returns the first one that fits.
constexpr module_desc kModules[] = { CAMCAL_REGISTERED_MODULES(CAMHOST_MODULE_ROW) };
#undef CAMHOST_MODULE_ROW

/* The rear auxiliary module keeps AF, AWB, LSC and PDAF where the rear main does. */
// clang-format off
constexpr otp_block_layout kRearMainBlocks[] = {
	{ "af", 66, 67, 81, 82 },
	{ "awb", 86, 87, 101, 102 },
	{ "lsc", 130, 131, 1902, 1903 },
	{ "aec", 3682, 3683, 3694, 3695 },
	{ "pdaf", 3698, 3699, 4691, 4692 },
	{ "arcsoft", 4962, 4963, 7011, 7012 },
};
// clang-format on

constexpr otp_block_layout kRearAuxBlocks[] = {
	{ "af", 66, 67, 81, 82 },
	{ "awb", 86, 87, 101, 102 },
	{ "lsc", 130, 131, 1902, 1903 },
	{ "pdaf", 3698, 3699, 4691, 4692 },
	{ "crosstalk", 4962, 4963, 5522, 5523 },
};

constexpr otp_block_layout kFrontBlocks[] = {
	{ "module_info", 0, 1, 35, 36 },
	{ "awb", 66, 67, 81, 82 },
	{ "lsc", 110, 111, 1882, 1883 },
	{ "crosstalk", 1886, 1887, 2446, 2447 },
};

// A block must lie as flag, range, checksum without gaps, and its checksum byte, the highest
// offset, must be inside the image. The rear "af" block passes: 67 = 66 + 1, 82 = 81 + 1 and 82 <
// 7158.
constexpr bool blocks_well_formed(std::span<const otp_block_layout> blocks, uint32_t bytes)
{
	for (const otp_block_layout &b : blocks)
		if (b.first != b.flag + 1 || b.first > b.last || b.checksum != b.last + 1 ||
		    b.checksum >= bytes)
			return false;
	return true;
}

static_assert(blocks_well_formed(kRearMainBlocks, rear_map::kImageBytes));
static_assert(blocks_well_formed(kRearAuxBlocks, rear_map::kImageBytes));
static_assert(blocks_well_formed(kFrontBlocks, front_map::kImageBytes));

std::string join_names(auto &&items)
{
	std::string names;
	for (const auto &item : items) {
		if (!names.empty())
			names += ", ";
		names += item.name;
	}
	return names;
}

} // namespace

const module_desc *find_module(std::string_view name)
{
	for (const module_desc &m : kModules)
		if (name == m.name)
			return &m;
	return nullptr;
}

std::span<const module_desc> all_modules()
{
	return kModules;
}

std::string module_names()
{
	return join_names(kModules);
}

const char *kind_name(module_kind kind)
{
	switch (kind) {
	case module_kind::rear_main:
		return "rear main";
	case module_kind::rear_aux:
		return "rear auxiliary";
	case module_kind::front:
		return "front";
	}
	return "?";
}

uint32_t image_bytes(module_kind kind)
{
	return kind == module_kind::front ? front_map::kImageBytes : rear_map::kImageBytes;
}

std::span<const otp_block_layout> blocks_of(module_kind kind)
{
	switch (kind) {
	case module_kind::rear_main:
		return kRearMainBlocks;
	case module_kind::rear_aux:
		return kRearAuxBlocks;
	case module_kind::front:
		return kFrontBlocks;
	}
	// Reached only by a value outside the enumerators; the empty span makes find_block return
	// nullptr.
	return {};
}

const otp_block_layout *find_block(module_kind kind, std::string_view name)
{
	for (const otp_block_layout &b : blocks_of(kind))
		if (name == b.name)
			return &b;
	return nullptr;
}

const otp_block_layout &block_of(module_kind kind, std::string_view name)
{
	const otp_block_layout *b = find_block(kind, name);
	// Asking for "aec" on the front kind throws with the names that do exist: module_info, awb,
	// lsc, crosstalk.
	if (!b)
		throw std::logic_error("the " + std::string(kind_name(kind)) + " map has no block " +
				       std::string(name) + "; its blocks: " + block_names(kind));
	return *b;
}

std::string block_names(module_kind kind)
{
	return join_names(blocks_of(kind));
}

export_layout export_of(module_kind kind)
{
	switch (kind) {
	case module_kind::rear_main:
		// The data starts one byte after the block's checksum range does and ends with it: 4964 +
		// 2048 - 1 = 7011.
		return { "arcsoft", "arcsoft_calibration_data.bin", rear_map::kArcsoftData,
			 rear_map::kArcsoftBytes };
	case module_kind::rear_aux:
		return { "crosstalk", "back_crosstalk_data.bin", rear_map::kCrosstalkData,
			 rear_map::kCrosstalkBytes };
	// Leaves the switch for the return below, which also ends the function for a value outside the
	// enumerators.
	case module_kind::front:
		break;
	}
	return { "crosstalk", "front_crosstalk_data.bin", front_map::kCrosstalkData,
		 front_map::kCrosstalkBytes };
}

const char *family_name(module_kind kind)
{
	switch (kind) {
	case module_kind::rear_main:
		return "rear_main";
	case module_kind::rear_aux:
		return "rear_aux";
	case module_kind::front:
		return "front";
	}
	return "?";
}

const module_desc &family_module(module_kind kind)
{
	for (const module_desc &m : kModules)
		if (m.kind == kind)
			return m;
	throw std::logic_error(std::string("no ") + family_name(kind) +
			       " module in the registry (cmake/modules.cmake)");
}

// Both ends are inclusive, and the image must reach beyond last, since the indexing checks no
// bounds.
uint8_t block_checksum(std::span<const uint8_t> image, uint32_t first, uint32_t last)
{
	uint32_t sum = 0;
	for (uint32_t k = first; k <= last; k++)
		sum += image[k];
	// The remainder is 0 to 254, so the result is 1 to 255 and a stored 0 never matches. A sum of
	// 600 leaves 90 and gives 91; a range of zeros gives 1.
	return static_cast<uint8_t>(sum % 255 + 1);
}

} // namespace camhost

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The six camera modules as the bench host knows them: their kind, their
 * focus actuator and the OTP map of each kind, read from each family's
 * description (rear_main/layout.h, rear_aux/layout.h, front/layout.h) so
 * that building and checking an image needs no plug-in. Offsets are
 * decimal byte indices into the EEPROM image; multi-byte values are
 * big-endian.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "front/layout.h"
#include "rear_aux/layout.h"
#include "rear_main/layout.h"

namespace camhost {

enum class module_kind { rear_main, rear_aux, front };

struct module_desc {
	const char *name;
	module_kind kind;
	/* Actuator library name (libactuator_<name>), or nullptr for none. */
	const char *default_actuator;
	/* The family's description: <family>/layout.h. */
	const family_layout *layout;
};

/* nullptr when name is not one of the six modules. */
const module_desc *find_module(std::string_view name);
std::span<const module_desc> all_modules();
std::string module_names(); /* "a, b, ..." for messages */

/* The family's description. */
const family_layout &layout_of(module_kind kind);

const char *kind_name(module_kind kind);
/* Bytes the module's read map asks for: rear_map::kImageBytes or front_map::kImageBytes. */
uint32_t image_bytes(module_kind kind);

/* A flag byte that must be 1, the checksum range, and the checksum byte. */
struct otp_block_layout {
	const char *name;
	uint32_t flag;
	uint32_t first;
	uint32_t last;
	uint32_t checksum;
};

/* Blocks of a kind, in OTP order. */
std::span<const otp_block_layout> blocks_of(module_kind kind);
const otp_block_layout *find_block(module_kind kind, std::string_view name);
/* The block of that name, which the kind is known to have. */
const otp_block_layout &block_of(module_kind kind, std::string_view name);
std::string block_names(module_kind kind);

/* The block a kind's library writes out as a side file, and where its bytes lie. */
struct export_layout {
	const char *block;
	const char *file; /* under "/data/vendor/camera/" */
	uint32_t first;
	uint32_t bytes;
};

export_layout export_of(module_kind kind);

/* The registry's family of a kind (cmake/modules.cmake): rear_main, rear_aux, front. */
const char *family_name(module_kind kind);
/* The first module of the kind in the registry: the one that stands for its family. */
const module_desc &family_module(module_kind kind);

/* The grid of every lens-shading and PDAF map: frame/eeprom_ctrl.h. */
using ::kGridColumns;
using ::kGridPoints;
using ::kGridRows;
inline constexpr unsigned kGridCentre = 6 * kGridColumns + 8; /* row 6, column 8 */
inline constexpr unsigned kGridCorners[4] = { 0, kGridColumns - 1, kGridPoints - kGridColumns,
					      kGridPoints - 1 };

/* Field offsets, named from the family descriptions. The rear kinds share identity, AF, AWB, LSC and PDAF. */
namespace rear_map {
inline constexpr std::span<const layout_field> kShared = rear_layout::kSharedFields;
inline constexpr std::span<const layout_field> kMain = kRearMainLayout.fields;
inline constexpr std::span<const layout_field> kAux = kRearAuxLayout.fields;
inline constexpr uint32_t kImageBytes = rear_layout::kImageBytes; /* what the read map asks for */
inline constexpr uint32_t kModuleId = layout_offset(kShared, "identity", "module_id"),
			  kYear = layout_offset(kShared, "identity", "year"),
			  kMonth = layout_offset(kShared, "identity", "month"),
			  kDay = layout_offset(kShared, "identity", "day");
inline constexpr uint32_t kAfInfinity = layout_offset(kShared, "af", "infinity"),
			  kAfMacro = layout_offset(kShared, "af", "macro"),
			  kAfDown = layout_offset(kShared, "af", "down"),
			  kAfUp = layout_offset(kShared, "af", "up"),
			  kAfUpDown = layout_offset(kShared, "af", "up_down");
inline constexpr uint32_t kAwbGbGrForm = layout_offset(kShared, "awb", "gb_gr_form"),
			  kAwbRGr = layout_offset(kShared, "awb", "r_over_gr"),
			  kAwbBGr = layout_offset(kShared, "awb", "b_over_gr"),
			  kAwbGbGr = layout_offset(kShared, "awb", "gb_over_gr");
inline constexpr uint32_t kLscGrid = layout_offset(kShared, "lsc", "r"); /* + 8i: R, Gr, Gb, B */
inline constexpr uint32_t kAecBrightnessRatio = layout_offset(kMain, "aec", "brightness_ratio"),
			  kAecMasterGain = layout_offset(kMain, "aec", "master_gain"),
			  kAecMasterLinecount = layout_offset(kMain, "aec", "master_linecount"),
			  kAecAuxGain = layout_offset(kMain, "aec", "aux_gain"),
			  kAecAuxLinecount = layout_offset(kMain, "aec", "aux_linecount");
inline constexpr uint32_t kPdafVersion = layout_offset(kShared, "pdaf", "version"),
			  kPdafWidth = layout_offset(kShared, "pdaf", "width"),
			  kPdafHeight = layout_offset(kShared, "pdaf", "height");
inline constexpr uint32_t kPdafLeft = layout_offset(kShared, "pdaf", "left"),
			  kPdafRight = layout_offset(kShared, "pdaf", "right"),
			  kPdafExtra = layout_offset(kShared, "pdaf", "extra"),
			  kPdafCoeff = layout_offset(kShared, "pdaf", "coefficients");
inline constexpr unsigned kPdafCoeffs = layout_field_named(kShared, "pdaf", "coefficients").count,
			  kPdafExtraWords = layout_field_named(kShared, "pdaf", "extra").count;
/* Rear main: byte 4963 is checksummed, not exported; 2048 data bytes follow. */
inline constexpr uint32_t kArcsoftLead = layout_offset(kMain, "arcsoft", "lead"),
			  kArcsoftData = layout_export_of(kRearMainLayout, "arcsoft").first,
			  kArcsoftBytes = layout_export_of(kRearMainLayout, "arcsoft").bytes;
/* Rear auxiliary: the whole checksum range is the 560-byte crosstalk data. */
inline constexpr uint32_t kCrosstalkData = layout_export_of(kRearAuxLayout, "crosstalk").first,
			  kCrosstalkBytes = layout_export_of(kRearAuxLayout, "crosstalk").bytes;
} // namespace rear_map

namespace front_map {
inline constexpr std::span<const layout_field> kFields = kFrontLayout.fields;
inline constexpr uint32_t kImageBytes = kFrontLayout.image_bytes;
inline constexpr uint32_t kModuleId = layout_offset(kFields, "identity", "module_id"),
			  kYear = layout_offset(kFields, "identity", "year"),
			  kMonth = layout_offset(kFields, "identity", "month"),
			  kDay = layout_offset(kFields, "identity", "day");
inline constexpr uint32_t kInfoExtra = layout_offset(kFields, "identity", "extra"),
			  kInfoExtraBytes = layout_field_named(kFields, "identity", "extra").count; /* 5..35 */
inline constexpr uint32_t kAwbRGr = layout_offset(kFields, "awb", "r_over_gr"),
			  kAwbBGr = layout_offset(kFields, "awb", "b_over_gr"),
			  kAwbGbGr = layout_offset(kFields, "awb", "gb_over_gr");
inline constexpr uint32_t kLscGrid = layout_offset(kFields, "lsc", "r");
inline constexpr uint32_t kCrosstalkData = layout_export_of(kFrontLayout, "crosstalk").first,
			  kCrosstalkBytes = layout_export_of(kFrontLayout, "crosstalk").bytes;
} // namespace front_map

/* Where a kind keeps its module id and date. */
struct identity_layout {
	uint32_t module_id, year, month, day;
};

identity_layout identity_of(module_kind kind);

/* Offset of the first lens-shading point, the R gain; Gr, Gb and B follow at 2, 4 and 6. */
uint32_t lsc_grid_offset(module_kind kind);

/* Block checksum: sum of the range's bytes, modulo 255, plus 1. */
uint8_t block_checksum(std::span<const uint8_t> image, uint32_t first, uint32_t last);

inline uint16_t be16(std::span<const uint8_t> image, uint32_t offset)
{
	return static_cast<uint16_t>(image[offset] << 8 | image[offset + 1]);
}

inline void put_be16(std::vector<uint8_t> &image, uint32_t offset, uint16_t value)
{
	image.at(offset) = static_cast<uint8_t>(value >> 8);
	image.at(offset + 1) = static_cast<uint8_t>(value);
}

} // namespace camhost

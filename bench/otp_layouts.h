/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The six camera modules as the bench host knows them: their kind, their
 * focus actuator and the OTP map of each kind, written out here from the
 * module documentation so that building and checking an image needs no
 * plug-in. Offsets are decimal byte indices into the EEPROM image;
 * multi-byte values are big-endian.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace camhost {

enum class module_kind { rear_main, rear_aux, front };

struct module_desc {
	const char *name;
	module_kind kind;
	/* Actuator library name (libactuator_<name>), or nullptr for none. */
	const char *default_actuator;
};

/* nullptr when name is not one of the six modules. */
const module_desc *find_module(std::string_view name);
std::span<const module_desc> all_modules();
std::string module_names(); /* "a, b, ..." for messages */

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

inline constexpr unsigned kGridRows = 13;
inline constexpr unsigned kGridColumns = 17;
inline constexpr unsigned kGridPoints = kGridRows * kGridColumns;
inline constexpr unsigned kGridCentre = 6 * kGridColumns + 8; /* row 6, column 8 */
inline constexpr unsigned kGridCorners[4] = { 0, kGridColumns - 1, kGridPoints - kGridColumns,
					      kGridPoints - 1 };

/* Field offsets. The rear kinds share identity, AF, AWB, LSC and PDAF. */
namespace rear_map {
inline constexpr uint32_t kImageBytes = 7158; /* what the read map asks for */
inline constexpr uint32_t kModuleId = 1, kYear = 2, kMonth = 3, kDay = 4;
inline constexpr uint32_t kAfInfinity = 68, kAfMacro = 70, kAfDown = 76, kAfUp = 78, kAfUpDown = 80;
inline constexpr uint32_t kAwbGbGrForm = 88, kAwbRGr = 90, kAwbBGr = 92, kAwbGbGr = 94;
inline constexpr uint32_t kLscGrid = 135; /* + 8i: R, Gr, Gb, B */
inline constexpr uint32_t kAecBrightnessRatio = 3684, kAecMasterGain = 3686,
			  kAecMasterLinecount = 3688, kAecAuxGain = 3690, kAecAuxLinecount = 3692;
inline constexpr uint32_t kPdafVersion = 3700, kPdafWidth = 3702, kPdafHeight = 3704;
inline constexpr uint32_t kPdafLeft = 3706, kPdafRight = 4148, kPdafExtra = 4590, kPdafCoeff = 4596;
inline constexpr unsigned kPdafCoeffs = 48, kPdafExtraWords = 3;
/* Rear main: byte 4963 is checksummed, not exported; 2048 data bytes follow. */
inline constexpr uint32_t kArcsoftLead = 4963, kArcsoftData = 4964, kArcsoftBytes = 2048;
/* Rear auxiliary: the whole checksum range is the 560-byte crosstalk data. */
inline constexpr uint32_t kCrosstalkData = 4963, kCrosstalkBytes = 560;
} // namespace rear_map

namespace front_map {
inline constexpr uint32_t kImageBytes = 6390;
inline constexpr uint32_t kModuleId = 1, kYear = 2, kMonth = 3, kDay = 4;
inline constexpr uint32_t kInfoExtra = 5, kInfoExtraBytes = 31; /* 5..35 */
inline constexpr uint32_t kAwbRGr = 70, kAwbBGr = 72, kAwbGbGr = 74;
inline constexpr uint32_t kLscGrid = 115;
inline constexpr uint32_t kCrosstalkData = 1887, kCrosstalkBytes = 560;
} // namespace front_map

/* Where a kind keeps its module id and date. */
struct identity_layout {
	uint32_t module_id, year, month, day;
};

inline identity_layout identity_of(module_kind kind)
{
	if (kind == module_kind::front)
		return { front_map::kModuleId, front_map::kYear, front_map::kMonth, front_map::kDay };
	return { rear_map::kModuleId, rear_map::kYear, rear_map::kMonth, rear_map::kDay };
}

inline uint32_t lsc_grid_offset(module_kind kind)
{
	return kind == module_kind::front ? front_map::kLscGrid : rear_map::kLscGrid;
}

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

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Field offsets of each family, named from the family descriptions, for
 * the tool code that still reads a family's fields by name. Transitional:
 * it goes once the checker, the image builder and the library cross-check
 * iterate the descriptions (model/modules.h) instead.
 */
#pragma once

#include <cstdint>
#include <span>

#include "front/layout.h"
#include "rear_aux/layout.h"
#include "rear_main/layout.h"

namespace camhost {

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
			  kInfoExtraBytes =
				  layout_field_named(kFields, "identity", "extra").count; /* 5..35 */
inline constexpr uint32_t kAwbRGr = layout_offset(kFields, "awb", "r_over_gr"),
			  kAwbBGr = layout_offset(kFields, "awb", "b_over_gr"),
			  kAwbGbGr = layout_offset(kFields, "awb", "gb_over_gr");
inline constexpr uint32_t kLscGrid = layout_offset(kFields, "lsc", "r");
inline constexpr uint32_t kCrosstalkData = layout_export_of(kFrontLayout, "crosstalk").first,
			  kCrosstalkBytes = layout_export_of(kFrontLayout, "crosstalk").bytes;
} // namespace front_map

} // namespace camhost

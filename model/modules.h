/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The camera modules as the bench host knows them: the registry's modules
 * (cmake/modules.cmake), each with its family's description
 * (<family>/layout.h, through frame/layout_types.h) and its focus
 * actuator, so that building and checking an image needs no plug-in.
 */
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "frame/eeprom_ctrl.h" /* the grid shape */
#include "frame/layout_types.h"

namespace camhost {

struct module_desc {
	const char *name;
	/* Actuator library name (libactuator_<name>), or nullptr for none: the registry's family line. */
	const char *default_actuator;
	/* The family's description: <family>/layout.h. */
	const family_layout *layout;
};

/* nullptr when name is not one of the registry's modules. */
const module_desc *find_module(std::string_view name);
std::span<const module_desc> all_modules();
std::string module_names(); /* "a, b, ..." for messages */

/* Every family's description, in the registry's order. */
std::span<const family_layout *const> all_families();
/* The first module of the family in the registry: the one that stands for its family. */
const module_desc &family_module(const family_layout &layout);

/* The block of that name, which the family is known to have; std::logic_error when it has none. */
const layout_block &block_of(const family_layout &layout, std::string_view name);
std::string block_names(const family_layout &layout); /* "a, b, ..." in OTP order */

/* The field key.name, which the family is known to have; std::logic_error when it has none. */
const layout_field &field_named(const family_layout &layout, std::string_view key,
				std::string_view name);
/* A field by its dotted name, "awb.r_over_gr"; nullptr when the description has none. */
const layout_field *find_field(const family_layout &layout, std::string_view dotted);
/* The same, of a field the family is known to have; std::logic_error when it has none. */
const layout_field &field_named(const family_layout &layout, std::string_view dotted);

/* The grid of every lens-shading and PDAF map: frame/eeprom_ctrl.h. */
using ::kGridColumns;
using ::kGridPoints;
using ::kGridRows;
inline constexpr unsigned kGridCentre = 6 * kGridColumns + 8; /* row 6, column 8 */
inline constexpr unsigned kGridCorners[4] = { 0, kGridColumns - 1, kGridPoints - kGridColumns,
					      kGridPoints - 1 };

} // namespace camhost

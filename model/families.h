/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Every family of the registry (cmake/modules.cmake, camcal_family) with
 * its description and the actuator its modules drive, at compile time:
 * what model/modules.cpp builds the module table from.
 */
#pragma once

#include <string_view>

#include "family_registry.h"
#include "frame/layout_types.h"

namespace camhost {

struct registered_family {
	const char *name;
	const family_layout *layout;
	const char *actuator; /* nullptr: fixed focus */
};

consteval const char *actuator_or_none(const char *name)
{
	return std::string_view(name) == "none" ? nullptr : name;
}

#define CAMHOST_FAMILY_ROW(family, description, actuator) \
	{ #family, &description, actuator_or_none(#actuator) },
inline constexpr registered_family kRegisteredFamilies[] = { CAMCAL_REGISTERED_FAMILIES(
	CAMHOST_FAMILY_ROW) };
#undef CAMHOST_FAMILY_ROW

} // namespace camhost

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Transitional: the three kinds of module for the tool code that still
 * branches on them (camhost/lot/lot_library.cpp, fuzz/differential.cpp).
 * A kind is told from the description's properties, not from its name;
 * this header goes once the cross-check compares through the model.
 */
#pragma once

#include <stdexcept>

#include "model/modules.h"

namespace camhost {

enum class module_kind { rear_main, rear_aux, front };

inline module_kind kind_of(const family_layout &layout)
{
	if (!family_fills(layout, calib_record::af))
		return module_kind::front;
	return family_fills(layout, calib_record::dual_aec) ? module_kind::rear_main
							    : module_kind::rear_aux;
}

inline module_kind kind_of(const module_desc &module)
{
	return kind_of(*module.layout);
}

/* The description of the family of that kind: the first of the registry's. */
inline const family_layout &layout_of(module_kind kind)
{
	for (const family_layout *layout : all_families())
		if (kind_of(*layout) == kind)
			return *layout;
	throw std::logic_error("no family of that kind in the registry (cmake/modules.cmake)");
}

} // namespace camhost

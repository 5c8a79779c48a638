// SPDX-License-Identifier: Apache-2.0
#include "model/modules.h"

#include <array>
#include <stdexcept>

#include "model/families.h"
#include "module_registry.h"

namespace camhost {

namespace {

// The registry's name and the description's own must both match, so a row paired with another
// family's description is not found.
consteval const registered_family &family_named(std::string_view family)
{
	for (const registered_family &f : kRegisteredFamilies)
		if (family == f.name && family == f.layout->family)
			return f;
	layout_name_missing();
	return kRegisteredFamilies[0];
}

// These are the same pointers the module table holds, so a layout taken from here can be looked up
// by address in family_module.
constexpr auto kFamilyLayouts = [] {
	std::array<const family_layout *, std::size(kRegisteredFamilies)> layouts{};
	for (size_t i = 0; i < layouts.size(); i++)
		layouts[i] = kRegisteredFamilies[i].layout;
	return layouts;
}();

/* Every module of the registry, cmake/modules.cmake. */
#define CAMHOST_MODULE_ROW(name, family, supplier) \
	{ #name, family_named(#family).actuator, family_named(#family).layout },
// Registry order matters here: family_module returns the first row of a family.
constexpr module_desc kModules[] = { CAMCAL_REGISTERED_MODULES(CAMHOST_MODULE_ROW) };
#undef CAMHOST_MODULE_ROW

// Works on anything whose items have a name, here modules and blocks; an empty collection gives an
// empty string.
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

// The match is exact, and the pointer stays valid because the table is static.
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

std::span<const family_layout *const> all_families()
{
	return kFamilyLayouts;
}

// Compares addresses, not contents: a copy of a description matches no module and throws, as does
// a family without modules.
const module_desc &family_module(const family_layout &layout)
{
	for (const module_desc &m : kModules)
		if (m.layout == &layout)
			return m;
	throw std::logic_error(std::string("no ") + layout.family +
			       " module in the registry (cmake/modules.cmake)");
}

std::string block_names(const family_layout &layout)
{
	return join_names(layout.blocks);
}

// Throws instead of returning nullptr, so callers can use the reference unchecked; the message
// lists the blocks there are.
const layout_block &block_of(const family_layout &layout, std::string_view name)
{
	const layout_block *b = find_layout_block(layout, name);
	if (!b)
		throw std::logic_error("the " + std::string(layout.title) + " map has no block " +
				       std::string(name) + "; its blocks: " + block_names(layout));
	return *b;
}

const layout_field &field_named(const family_layout &layout, std::string_view key,
				std::string_view name)
{
	const layout_field *f = find_layout_field(layout.fields, key, name);
	if (!f)
		throw std::logic_error("the " + std::string(layout.title) +
				       " description has no field " + std::string(key) + "." +
				       std::string(name));
	return *f;
}

/* "key.name": the key up to the first dot (no key holds one), the name after it. */
const layout_field *find_field(const family_layout &layout, std::string_view dotted)
{
	const size_t dot = dotted.find('.');
	// Must come before the split: npos + 1 wraps to 0, and the whole text would pass as both key
	// and name.
	if (dot == std::string_view::npos)
		return nullptr;
	return find_layout_field(layout.fields, dotted.substr(0, dot), dotted.substr(dot + 1));
}

const layout_field &field_named(const family_layout &layout, std::string_view dotted)
{
	const size_t dot = dotted.find('.');
	// Text without a dot becomes the key with an empty name, so a failed lookup of "awb" is
	// reported as "awb.".
	return field_named(layout, dotted.substr(0, dot),
			   dot == std::string_view::npos ? std::string_view()
							 : dotted.substr(dot + 1));
}

} // namespace camhost

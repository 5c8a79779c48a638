// SPDX-License-Identifier: Apache-2.0
#include "model/modules.h"

#include <array>
#include <stdexcept>

#include "model/codec.h"
#include "module_registry.h"

namespace camhost {

namespace {

constexpr char kFp5510a[] = "quarv_ov16885_fp5510a";
constexpr char kDw9763[] = "quarv_imx376_ofilm_back_ii_dw9763";

/* The focus actuator of each family's modules; the front module has none. */
constexpr const char *family_actuator(module_kind kind)
{
	return kind == module_kind::rear_main ? kFp5510a :
	       kind == module_kind::rear_aux  ? kDw9763 :
						nullptr;
}

/* Every family's description, as the registry names it (cmake/modules.cmake). */
constexpr const family_layout *kFamilies[] = { &kRearMainLayout, &kRearAuxLayout, &kFrontLayout };

consteval const family_layout *family_named(std::string_view family)
{
	for (const family_layout *f : kFamilies)
		if (family == f->family)
			return f;
	layout_name_missing();
	return nullptr;
}

/* Every module of the registry, cmake/modules.cmake. */
#define CAMHOST_MODULE_ROW(name, family, supplier) \
	{ #name, module_kind::family, family_actuator(module_kind::family), family_named(#family) },
constexpr module_desc kModules[] = { CAMCAL_REGISTERED_MODULES(CAMHOST_MODULE_ROW) };
#undef CAMHOST_MODULE_ROW

/* The tools' block table of a family, from its description. */
template <const family_layout &layout>
constexpr auto block_table()
{
	std::array<otp_block_layout, layout.blocks.size()> table{};
	for (size_t i = 0; i < table.size(); i++) {
		const layout_block &b = layout.blocks[i];
		table[i] = { b.name, b.bytes.flag, b.bytes.first, b.bytes.last, b.bytes.checksum };
	}
	return table;
}

constexpr auto kRearMainBlocks = block_table<kRearMainLayout>();
constexpr auto kRearAuxBlocks = block_table<kRearAuxLayout>();
constexpr auto kFrontBlocks = block_table<kFrontLayout>();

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

const family_layout &layout_of(module_kind kind)
{
	switch (kind) {
	case module_kind::rear_main:
		return kRearMainLayout;
	case module_kind::rear_aux:
		return kRearAuxLayout;
	case module_kind::front:
		break;
	}
	return kFrontLayout;
}

const char *kind_name(module_kind kind)
{
	return layout_of(kind).title;
}

uint32_t image_bytes(module_kind kind)
{
	return layout_of(kind).image_bytes;
}

std::span<const otp_block_layout> blocks_of(module_kind kind)
{
	switch (kind) {
	case module_kind::rear_main:
		return kRearMainBlocks;
	case module_kind::rear_aux:
		return kRearAuxBlocks;
	case module_kind::front:
		break;
	}
	return kFrontBlocks;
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
	if (!b)
		throw std::logic_error("the " + std::string(kind_name(kind)) + " map has no block " +
				       std::string(name) + "; its blocks: " + block_names(kind));
	return *b;
}

std::string block_names(module_kind kind)
{
	return join_names(blocks_of(kind));
}

/* Each family writes out one side file. */
export_layout export_of(module_kind kind)
{
	const layout_export &e = layout_of(kind).exports.front();
	return { e.block, e.file, e.first, e.bytes };
}

const char *family_name(module_kind kind)
{
	return layout_of(kind).family;
}

identity_layout identity_of(module_kind kind)
{
	const std::span<const layout_field> fields = layout_of(kind).fields;
	const auto offset = [&](std::string_view name) {
		return find_layout_field(fields, "identity", name)->offset;
	};
	return { offset("module_id"), offset("year"), offset("month"), offset("day") };
}

uint32_t lsc_grid_offset(module_kind kind)
{
	return find_layout_field(layout_of(kind).fields, "lsc", "r")->offset;
}

const module_desc &family_module(module_kind kind)
{
	for (const module_desc &m : kModules)
		if (m.kind == kind)
			return m;
	throw std::logic_error(std::string("no ") + family_name(kind) +
			       " module in the registry (cmake/modules.cmake)");
}

uint8_t block_checksum(std::span<const uint8_t> image, uint32_t first, uint32_t last)
{
	return block_checksum(image, otp_block{ .flag = first - 1, .first = first, .last = last, .checksum = last + 1 });
}

} // namespace camhost

// SPDX-License-Identifier: Apache-2.0
#include "model/compare.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/codec.h"

namespace camhost {

namespace {

/* How a record element is stored. */
enum class element : uint8_t { f32, u16, i16 };

/* What a member holds, from its description field. */
enum class rule : uint8_t {
	stored,	    /* each element's stored value */
	// The record keeps these as float, so the model's value has to be narrowed in the same way
	// before the two are compared.
	as_float,   /* each element's physical value in single precision */
	gr_over_gb, /* record_white_balance */
	af_macro,   /* record_af_codes: written also without a usable block */
	af_infinity,
	mesh_size, /* the field's element count */
};

// One row ties a record member to the description field that feeds it. A field may feed several
// rows: lsc r gives both the mesh size and the red gains, and af infinity gives two codes.
struct record_member {
	const char *name; /* as the record names it; # is the copy: a white-balance copy, a table */
	// With source, this is the pair fields_of() looks up; a family that lacks the field has the
	// row skipped.
	const char *key;  /* the description field that feeds it */
	const char *source;
	size_t offset; /* in eeprom_ctrl_t */
	// Sets both how the bytes are read and the step from one array element to the next, so it must
	// match the member's C type.
	element type;
	rule how;
	unsigned copies = 1;
	// Bytes from one copy to the next: one float for the white-balance ratios, a whole table for
	// lens shading. It plays no part when there is a single copy.
	size_t copy_stride = 0;
};

// The lens-shading rows give offsets inside lsc_tables[0]; adding this stride reaches the same
// member of the next table.
constexpr size_t kTable = sizeof(lsc_table_t);

// clang-format off
/* frame/eeprom_ctrl.h's members, by the description fields that feed them. */
constexpr record_member kMembers[] = {
	{ "white_balance.r_over_gr[#]", "awb", "r_over_gr", offsetof(eeprom_ctrl_t, wb_calib.r_over_gr), element::f32, rule::as_float, kWbRatioCopies, sizeof(float) },
	{ "white_balance.b_over_gr[#]", "awb", "b_over_gr", offsetof(eeprom_ctrl_t, wb_calib.b_over_gr), element::f32, rule::as_float, kWbRatioCopies, sizeof(float) },
	{ "white_balance.gr_over_gb", "awb", "gb_over_gr", offsetof(eeprom_ctrl_t, wb_calib.gr_over_gb), element::f32, rule::gr_over_gb },
	{ "af.macro_dac", "af", "macro", offsetof(eeprom_ctrl_t, af_calib.macro_dac), element::u16, rule::af_macro },
	{ "af.infinity_dac", "af", "infinity", offsetof(eeprom_ctrl_t, af_calib.infinity_dac), element::u16, rule::af_infinity },
	{ "af.starting_dac", "af", "infinity", offsetof(eeprom_ctrl_t, af_calib.starting_dac), element::u16, rule::af_infinity },
	{ "lens_shading.table#.mesh_size", "lsc", "r", offsetof(eeprom_ctrl_t, lsc_tables[0].mesh_size), element::u16, rule::mesh_size, kLscTableCount, kTable },
	{ "lens_shading.table#.r", "lsc", "r", offsetof(eeprom_ctrl_t, lsc_tables[0].r_gain), element::f32, rule::as_float, kLscTableCount, kTable },
	{ "lens_shading.table#.gr", "lsc", "gr", offsetof(eeprom_ctrl_t, lsc_tables[0].gr_gain), element::f32, rule::as_float, kLscTableCount, kTable },
	{ "lens_shading.table#.gb", "lsc", "gb", offsetof(eeprom_ctrl_t, lsc_tables[0].gb_gain), element::f32, rule::as_float, kLscTableCount, kTable },
	{ "lens_shading.table#.b", "lsc", "b", offsetof(eeprom_ctrl_t, lsc_tables[0].b_gain), element::f32, rule::as_float, kLscTableCount, kTable },
	{ "dual_aec.brightness_ratio", "aec", "brightness_ratio", offsetof(eeprom_ctrl_t, dual_aec.brightness_ratio), element::u16, rule::stored },
	{ "dual_aec.ref_master_gain", "aec", "master_gain", offsetof(eeprom_ctrl_t, dual_aec.ref_master_gain), element::u16, rule::stored },
	{ "dual_aec.ref_master_linecount", "aec", "master_linecount", offsetof(eeprom_ctrl_t, dual_aec.ref_master_linecount), element::u16, rule::stored },
	{ "dual_aec.ref_aux_gain", "aec", "aux_gain", offsetof(eeprom_ctrl_t, dual_aec.ref_aux_gain), element::u16, rule::stored },
	{ "dual_aec.ref_aux_linecount", "aec", "aux_linecount", offsetof(eeprom_ctrl_t, dual_aec.ref_aux_linecount), element::u16, rule::stored },
	{ "pdaf.version", "pdaf", "version", offsetof(eeprom_ctrl_t, pdaf_gain.version_num), element::u16, rule::stored },
	{ "pdaf.width", "pdaf", "width", offsetof(eeprom_ctrl_t, pdaf_gain.map_width), element::u16, rule::stored },
	{ "pdaf.height", "pdaf", "height", offsetof(eeprom_ctrl_t, pdaf_gain.map_height), element::u16, rule::stored },
	{ "pdaf.left", "pdaf", "left", offsetof(eeprom_ctrl_t, pdaf_gain.left_gain), element::u16, rule::stored },
	{ "pdaf.right", "pdaf", "right", offsetof(eeprom_ctrl_t, pdaf_gain.right_gain), element::u16, rule::stored },
	{ "pdaf.extra", "pdaf", "extra", offsetof(eeprom_ctrl_t, pdaf_extra), element::u16, rule::stored },
	{ "pdaf.coefficients", "pdaf", "coefficients", offsetof(eeprom_ctrl_t, pd_conversion_coeff), element::i16, rule::stored },
};

/* The record bytes of a block's outputs, unnamed ones too: left as they were when it is not usable. */
struct record_region {
	const char *key;
	// Offset in eeprom_ctrl_t; the byte numbers compare_unnamed() reports count from here, not
	// from the start of the record.
	size_t first;
	size_t bytes;
};

// There is no row for af, because its codes are written even without a usable block and so are not
// expected to stay as they were. The pdaf row runs from pdaf_gain to the end of pdaf_extra, taking
// in whatever lies between them.
constexpr record_region kRegions[] = {
	{ "awb", offsetof(eeprom_ctrl_t, wb_calib), sizeof(wb_calib_t) },
	{ "lsc", offsetof(eeprom_ctrl_t, lsc_tables), sizeof(eeprom_ctrl_t::lsc_tables) },
	{ "aec", offsetof(eeprom_ctrl_t, dual_aec), sizeof(dual_aec_t) },
	{ "pdaf", offsetof(eeprom_ctrl_t, pdaf_gain), offsetof(eeprom_ctrl_t, pdaf_extra) + sizeof(eeprom_ctrl_t::pdaf_extra) - offsetof(eeprom_ctrl_t, pdaf_gain) },
};

/* A flag is 1 exactly when the family has the block of key and it is usable; nullptr: always 0. */
constexpr struct {
	const char *name;
	// A pointer to member lets compare_items() read every flag with one loop.
	int32_t calib_items_t::*flag;
	const char *key;
} kItems[] = {
	{ "calib_items.is_insensor", &calib_items_t::is_insensor, nullptr },
	{ "calib_items.is_afc", &calib_items_t::is_afc, "af" },
	{ "calib_items.is_wbc", &calib_items_t::is_wbc, "awb" },
	{ "calib_items.is_lsc", &calib_items_t::is_lsc, "lsc" },
	{ "calib_items.is_dpc", &calib_items_t::is_dpc, nullptr },
	{ "calib_items.is_ois", &calib_items_t::is_ois, nullptr },
	{ "calib_items.is_dual", &calib_items_t::is_dual, "aec" },
};

/* module_info_t's bytes, by the identity field of each. */
constexpr struct {
	const char *name;
	uint8_t module_identity_t::*byte;
} kIdentity[] = {
	{ "module_id", &module_identity_t::module_id },
	{ "year", &module_identity_t::year },
	{ "month", &module_identity_t::month },
	{ "day", &module_identity_t::day },
};
// clang-format on

std::string number_text(double v)
{
	// Nine significant digits are enough to tell two different floats apart, so a reported pair
	// does not print as the same number.
	char t[40];
	snprintf(t, sizeof(t), "%.9g", v);
	return t;
}

std::string byte_text(size_t at, uint8_t value)
{
	char t[48];
	snprintf(t, sizeof(t), "byte %zu 0x%02x", at, value);
	return t;
}

/* Every value compared is exact in a double; the bits also tell -0 from 0. */
bool same_bits(double a, double b)
{
	// Comparing bits also makes a NaN equal to itself, so an untouched NaN in an unusable block's
	// output is not reported, as it would be with ==.
	return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

/* Each member's description field, where the family has it. */
using member_fields = std::array<const layout_field *, std::size(kMembers)>;

// The result runs parallel to kMembers: entry k is the field of row k, or nullptr when the family
// lacks it. The pointers lead into layout.fields, and compare_block() relies on that to match
// fields by address.
member_fields fields_of(const family_layout &layout)
{
	member_fields fields;
	for (size_t k = 0; k < fields.size(); k++)
		fields[k] = find_layout_field(layout.fields, kMembers[k].key, kMembers[k].source);
	return fields;
}

} // namespace

/* What a comparison looks up by name, for one family. */
struct output_comparison::plan {
	const family_layout &layout;
	const member_fields fields = fields_of(layout);
	/* By block, in layout.blocks' order: its members (kMembers' indices) in the fields' order. */
	std::vector<std::vector<size_t>> members_by_block = {};
	/* By block: the record bytes of its outputs, or nullptr. */
	std::vector<const record_region *> region_by_block = {};
	/* By kItems entry: the block that seals its key, or nullptr. */
	std::array<const layout_block *, std::size(kItems)> item_blocks = {};
	/* By kIdentity entry: its field, or nullptr. */
	std::array<const layout_field *, std::size(kIdentity)> identity_fields = {};
	const layout_block *awb = sealing_layout_block(layout, "awb");

	explicit plan(const family_layout &family) : layout(family)
	{
		for (const layout_block &b : layout.blocks) {
			const std::string_view key = b.field_key();
			std::vector<size_t> &members = members_by_block.emplace_back();
			for (const layout_field &f : layout.fields)
				if (key == f.key)
					for (size_t k = 0; k < fields.size(); k++)
						if (fields[k] == &f)
							members.push_back(k);
			const auto region =
				std::find_if(std::begin(kRegions), std::end(kRegions),
					     [&](const record_region &r) { return key == r.key; });
			region_by_block.push_back(region != std::end(kRegions) ? &*region
									       : nullptr);
		}
		for (size_t i = 0; i < item_blocks.size(); i++)
			item_blocks[i] = kItems[i].key ? sealing_layout_block(layout, kItems[i].key)
						       : nullptr;
		for (size_t i = 0; i < identity_fields.size(); i++)
			identity_fields[i] =
				find_layout_field(layout.fields, "identity", kIdentity[i].name);
	}
};

namespace {

/* Each block's checksum, added up once: the lens-shading block alone is kilobytes. */
std::vector<bool> usable_blocks(const family_layout &layout, std::span<const uint8_t> image)
{
	std::vector<bool> usable;
	for (const layout_block &b : layout.blocks)
		usable.push_back(block_usable(image, b.bytes));
	return usable;
}

/* One comparison: the image, what the plug-in produced, the model's values and what differs. */
struct comparison {
	const output_comparison::plan &plan;
	const family_layout &layout = plan.layout;
	std::span<const uint8_t> image;
	const plugin_output &out;
	const compare_options &options;
	const std::vector<bool> usable_by_block = usable_blocks(layout, image);
	const white_balance wb = usable(plan.awb) ? record_white_balance(layout, image)
						  : white_balance{};
	const af_codes af = record_af_codes(layout, image);
	std::vector<record_difference> found = {};
	/* Kept from member to member: an allocation is dear under emulation. */
	std::vector<int32_t> stored = {};
	std::vector<uint8_t> expected = {};

	/* b is one of layout.blocks, or nullptr for none. */
	bool usable(const layout_block *b) const
	{
		return b && usable_by_block[size_t(b - layout.blocks.data())];
	}

	/*
	 * The names are made only for a difference or the test hook: the
	 * lens-shading tables alone have thousands of elements.
	 */
	void same(auto &&field, auto &&source, double library, double model)
	{
		// Adding 1 forces a difference on the named field, which shows that the field is really
		// compared. The name has to be the full one, with copy and index, such as
		// lens_shading.table0.b[220].
		if (!options.altered.empty() && field() == options.altered)
			model += 1;
		if (!same_bits(library, model))
			found.push_back(
				{ field(), source(), number_text(library), number_text(model) });
	}
};

// Offsets from offsetof count bytes, so the record is addressed through a byte pointer.
const uint8_t *bytes_of(const void *p)
{
	return static_cast<const uint8_t *>(p);
}

/* The first byte at which a and b, as long, differ; a.size() when they are the same. */
size_t first_difference(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
	/* Most are the same, and one memcmp is far cheaper under emulation than a byte loop. */
	if (a.empty() || memcmp(a.data(), b.data(), a.size()) == 0)
		return a.size();
	return size_t(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

double read_element(const uint8_t *at, element type)
{
	if (type == element::f32) {
		// memcpy reads the value whatever the alignment of the pointer. The record holds values in
		// the host's byte order, unlike the big-endian image, so no bytes are swapped here.
		float f;
		memcpy(&f, at, sizeof(f));
		return f;
	}
	uint16_t v;
	memcpy(&v, at, sizeof(v));
	// The sign matters for the widened value: the bytes ff ff are -1 as i16 and 65535 as u16, and
	// only one of them equals the model's double.
	return type == element::i16 ? double(static_cast<int16_t>(v)) : double(v);
}

constexpr size_t element_bytes(element type)
{
	return type == element::f32 ? 4 : 2;
}

/* name[i] for an element of an array, name for a single value. */
std::string element_name(std::string name, bool array, uint32_t i)
{
	return array ? name + "[" + std::to_string(i) + "]" : name;
}

std::string member_name(const record_member &m, unsigned copy)
{
	std::string s = m.name;
	// Only the first # is replaced: "lens_shading.table#.r" with copy 1 becomes
	// "lens_shading.table1.r". A name without one is used as it stands.
	const size_t at = s.find('#');
	if (at != std::string::npos)
		s.replace(at, 1, std::to_string(copy));
	return s;
}

double model_value(const comparison &c, const record_member &m, const layout_field &f, uint32_t i)
{
	switch (m.how) {
	case rule::stored:
		return stored_value(c.image, f, i);
	case rule::as_float:
		return physical_float(f, stored_value(c.image, f, i));
	case rule::gr_over_gb:
		return c.wb.gr_over_gb;
	case rule::af_macro:
		return c.af.macro;
	case rule::af_infinity:
		return c.af.infinity;
	case rule::mesh_size:
		return f.count;
	}
	return 0;
}

/* v as an element of type stores it, at at; false when v is not exact in the type. */
bool store_element(double v, element type, uint8_t *at)
{
	if (type == element::f32) {
		const float f = static_cast<float>(v);
		memcpy(at, &f, sizeof(f));
		return same_bits(f, v);
	}
	const double low = type == element::i16 ? INT16_MIN : 0;
	const double high = type == element::i16 ? INT16_MAX : UINT16_MAX;
	/* Out of range, a conversion to an integer is undefined. */
	if (!(v >= low && v <= high))
		return false;
	const int32_t whole = static_cast<int32_t>(v);
	const uint16_t u = static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xffffu);
	memcpy(at, &u, sizeof(u));
	/* The bits: -0 is not stored as 0. */
	return same_bits(whole, v);
}

/* The same for an integer, with no floating point on the way: far cheaper under emulation. */
bool store_integer(int32_t v, element type, uint8_t *at)
{
	if (type == element::f32)
		return store_element(v, type, at);
	const bool fits = type == element::i16 ? v >= INT16_MIN && v <= INT16_MAX
					       : v >= 0 && v <= UINT16_MAX;
	const uint16_t u = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xffffu);
	memcpy(at, &u, sizeof(u));
	return fits;
}

/*
 * The model's values of a member's elements as the record stores them;
 * false when one is not exact in the member's type. The common rules go
 * the short way: under emulation each floating-point conversion is a call.
 */
bool store_model_values(comparison &c, const record_member &m, const layout_field &f,
			uint32_t elements)
{
	std::vector<uint8_t> &out = c.expected;
	const size_t size = element_bytes(m.type);
	out.resize(elements * size);
	if (m.how == rule::as_float || m.how == rule::stored) {
		std::vector<int32_t> &stored = c.stored;
		stored.resize(elements);
		read_stored_values(c.image, f, stored);
		for (uint32_t i = 0; i < elements; i++) {
			uint8_t *at = out.data() + i * size;
			if (m.how == rule::as_float && m.type == element::f32) {
				const float v = physical_float(f, stored[i]);
				memcpy(at, &v, sizeof(v));
			} else if (m.how == rule::stored
					   ? !store_integer(stored[i], m.type, at)
					   : !store_element(physical_float(f, stored[i]), m.type,
							    at)) {
				return false;
			}
		}
		return true;
	}
	for (uint32_t i = 0; i < elements; i++)
		if (!store_element(model_value(c, m, f, i), m.type, out.data() + i * size))
			return false;
	return true;
}

/* A usable block's member holds the model's value, an unusable one's what it held (AF: no codes). */
void compare_member(comparison &c, const record_member &m, const layout_field &f, bool usable)
{
	const bool from_model = usable || m.how == rule::af_macro || m.how == rule::af_infinity;
	const bool array = (m.how == rule::stored || m.how == rule::as_float) && f.count > 1;
	const uint32_t elements = array ? f.count : 1;
	const size_t size = element_bytes(m.type);
	/* The model's values once for all the copies: four lens-shading tables hold the same. */
	const bool exact = !from_model || store_model_values(c, m, f, elements);
	for (unsigned copy = 0; copy < m.copies; copy++) {
		const size_t first = m.offset + copy * m.copy_stride;
		const uint8_t *library = bytes_of(c.out.record) + first;
		const uint8_t *model = from_model ? c.expected.data()
						  : bytes_of(c.out.before) + first;
		/*
		 * The same bytes are the same values. A copy that differs is
		 * compared value by value: that tells -0 from 0 and names the
		 * element.
		 */
		if (exact && c.options.altered.empty() &&
		    memcmp(library, model, elements * size) == 0)
			continue;
		const std::string source = std::string(f.key) + "." + f.name;
		const char *unusable = usable ? "" : ", not usable";
		for (uint32_t i = 0; i < elements; i++)
			c.same([&] { return element_name(member_name(m, copy), array, i); },
			       [&] { return element_name(source, array, i) + unusable; },
			       read_element(library + i * size, m.type),
			       from_model ? model_value(c, m, f, i)
					  : read_element(model + i * size, m.type));
	}
}

/* After the named members: the first other byte of an unusable block's outputs that changed. */
void compare_unnamed(comparison &c, const record_region &r)
{
	const uint8_t *now = bytes_of(c.out.record) + r.first;
	const uint8_t *was = bytes_of(c.out.before) + r.first;
	// Both spans have the region's length, as first_difference() needs. Only the first changed
	// byte is reported, so a region overwritten as a whole gives one entry and not thousands.
	if (const size_t k = first_difference({ now, r.bytes }, { was, r.bytes }); k < r.bytes)
		c.found.push_back({ std::string(r.key) + " output byte " + std::to_string(k),
				    std::string(r.key) + ", not usable", byte_text(k, now[k]),
				    byte_text(k, was[k]) });
}

void compare_block(comparison &c, size_t block)
{
	const bool usable = c.usable_by_block[block];
	const size_t before = c.found.size();
	for (const size_t k : c.plan.members_by_block[block])
		compare_member(c, kMembers[k], *c.plan.fields[k], usable);
	const record_region *region = c.plan.region_by_block[block];
	if (!usable && region && c.found.size() == before)
		compare_unnamed(c, *region);
}

void compare_items(comparison &c, const calib_items_t &items)
{
	for (size_t i = 0; i < std::size(kItems); i++) {
		const auto &item = kItems[i];
		c.same([&] { return std::string(item.name); },
		       [&] { return std::string(item.key ? item.key : ""); }, items.*item.flag,
		       c.usable(c.plan.item_blocks[i]) ? 1 : 0);
	}
}

void compare_identity(comparison &c, const module_identity_t *info)
{
	if (!info) {
		c.found.push_back({ "identity", "", "module_info_t missing", "present" });
		return;
	}
	for (size_t i = 0; i < std::size(kIdentity); i++)
		if (const layout_field *f = c.plan.identity_fields[i]) {
			const std::string name = std::string("identity.") + kIdentity[i].name;
			c.same([&] { return name; }, [&] { return name; }, info->*kIdentity[i].byte,
			       stored_value(c.image, *f));
		}
}

void compare_export(comparison &c, const exported_file &exported)
{
	const layout_export &e = *exported.file;
	const std::string field = std::string("export.") + e.file;
	const layout_block *b = find_layout_block(c.layout, e.block);
	const bool usable = c.usable(b);
	const bool written = exported.bytes.has_value();
	if (!usable || !written) {
		if (usable != written)
			c.found.push_back({ field, e.block, written ? "written" : "not written",
					    usable ? "written" : "not written" });
		return;
	}
	const std::vector<uint8_t> &bytes = *exported.bytes;
	std::vector<uint8_t> want(c.image.begin() + e.first, c.image.begin() + e.first + e.bytes);
	if (field == c.options.altered)
		want[0] ^= 1;
	if (bytes.size() != want.size())
		c.found.push_back({ field, e.block, std::to_string(bytes.size()) + " bytes",
				    std::to_string(want.size()) + " bytes" });
	else if (const size_t i = first_difference(bytes, want); i < want.size())
		c.found.push_back(
			{ field, e.block, byte_text(i, bytes[i]), byte_text(i, want[i]) });
}

void compare_tuning(comparison &c, const adjustment_call &call)
{
	// The model fits from the tuning as it was before the call, because call.after already holds
	// the plug-in's result. Codes given with the call take precedence; without them the model's
	// own are used.
	const fitted_tuning want =
		fit_tuning(c.layout.actuator_fit, *call.before, call.codes.value_or(c.af));
	// Wraps a fixed name in the callable that same() expects, so the string is still built only
	// when needed.
	const auto named = [](const char *name) { return [name] { return std::string(name); }; };
	const auto none = [] { return std::string(); };
	c.same(named("tuning.result"), none, call.result, want.result);
	c.same(named("tuning.initial_code"), none, call.after->initial_code, want.initial_code);
	// Only the first region's step is compared; other entries of region_params are not looked at.
	c.same(named("tuning.code_per_step"), none, call.after->region_params[0].code_per_step,
	       want.code_per_step);
}

} // namespace

std::string record_difference::text() const
{
	// The source is shown only when it adds something: an empty one, or one equal to the field
	// name, is left out.
	const std::string from = source.empty() || source == field ? "" : " (from " + source + ")";
	return field + from + ": library " + library + ", model " + model;
}

output_comparison::output_comparison(const family_layout &layout)
	: plan_(std::make_unique<const plan>(layout))
{}

output_comparison::~output_comparison() = default;

std::vector<record_difference> output_comparison::compare(std::span<const uint8_t> image,
							  const plugin_output &out,
							  const compare_options &options) const
{
	const family_layout &layout = plan_->layout;
	comparison c{ .plan = *plan_, .image = image, .out = out, .options = options };
	const auto wanted = [&](std::string_view key) {
		return options.only_key.empty() || key == options.only_key;
	};
	if (out.items && out.record)
		compare_items(c, out.record->calib_items);
	if (out.identity_looked_up && layout.exports_module_info && wanted("identity"))
		compare_identity(c, out.identity);
	if (out.record)
		for (size_t b = 0; b < layout.blocks.size(); b++)
			if (wanted(layout.blocks[b].field_key()))
				compare_block(c, b);
	if (out.adjustment && layout.actuator_fit != actuator_fit_rule::none)
		compare_tuning(c, *out.adjustment);
	for (const exported_file &e : out.exports)
		if (wanted(e.file->block))
			compare_export(c, e);
	return std::move(c.found);
}

std::vector<record_difference> compare_output(const family_layout &layout,
					      std::span<const uint8_t> image,
					      const plugin_output &out,
					      const compare_options &options)
{
	return output_comparison(layout).compare(image, out, options);
}

} // namespace camhost

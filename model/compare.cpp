// SPDX-License-Identifier: Apache-2.0
#include "model/compare.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "model/codec.h"

namespace camhost {

namespace {

/* How a record element is stored in eeprom_ctrl_t. */
enum class element : uint8_t { f32, u16, i16, i32 };

constexpr size_t element_bytes(element e)
{
	return e == element::f32 || e == element::i32 ? 4 : 2;
}

/* What a member holds, from its description field. */
enum class rule : uint8_t {
	stored,     /* each element's stored value */
	as_float,   /* each element's physical value in single precision */
	gr_over_gb, /* record_white_balance */
	af_macro,   /* record_af_codes: written also without a usable block */
	af_infinity,
	mesh_size, /* the field's element count */
};

/* Repeated members: the white-balance copies are indexed, the lens-shading tables named. */
enum class copies_as : uint8_t { one, index, tables };

struct record_member {
	const char *group; /* "white_balance" */
	const char *name;  /* "r_over_gr" */
	const char *key;   /* the description field that feeds it: awb.r_over_gr */
	const char *source;
	size_t offset; /* in eeprom_ctrl_t */
	element type;
	rule how;
	copies_as copies = copies_as::one;
	unsigned copy_count = 1;
	size_t copy_stride = 0;
};

constexpr size_t kTable = sizeof(lsc_table_t);

// clang-format off
/* frame/eeprom_ctrl.h's members, by the description fields (key, name) that feed them. */
constexpr record_member kMembers[] = {
	{ "white_balance", "r_over_gr", "awb", "r_over_gr", offsetof(eeprom_ctrl_t, wb_calib.r_over_gr), element::f32, rule::as_float, copies_as::index, kWbRatioCopies, sizeof(float) },
	{ "white_balance", "b_over_gr", "awb", "b_over_gr", offsetof(eeprom_ctrl_t, wb_calib.b_over_gr), element::f32, rule::as_float, copies_as::index, kWbRatioCopies, sizeof(float) },
	{ "white_balance", "gr_over_gb", "awb", "gb_over_gr", offsetof(eeprom_ctrl_t, wb_calib.gr_over_gb), element::f32, rule::gr_over_gb },
	{ "af", "macro_dac", "af", "macro", offsetof(eeprom_ctrl_t, af_calib.macro_dac), element::u16, rule::af_macro },
	{ "af", "infinity_dac", "af", "infinity", offsetof(eeprom_ctrl_t, af_calib.infinity_dac), element::u16, rule::af_infinity },
	{ "af", "starting_dac", "af", "infinity", offsetof(eeprom_ctrl_t, af_calib.starting_dac), element::u16, rule::af_infinity },
	{ "lens_shading", "mesh_size", "lsc", "r", offsetof(eeprom_ctrl_t, lsc_tables[0].mesh_size), element::u16, rule::mesh_size, copies_as::tables, kLscTableCount, kTable },
	{ "lens_shading", "r", "lsc", "r", offsetof(eeprom_ctrl_t, lsc_tables[0].r_gain), element::f32, rule::as_float, copies_as::tables, kLscTableCount, kTable },
	{ "lens_shading", "gr", "lsc", "gr", offsetof(eeprom_ctrl_t, lsc_tables[0].gr_gain), element::f32, rule::as_float, copies_as::tables, kLscTableCount, kTable },
	{ "lens_shading", "gb", "lsc", "gb", offsetof(eeprom_ctrl_t, lsc_tables[0].gb_gain), element::f32, rule::as_float, copies_as::tables, kLscTableCount, kTable },
	{ "lens_shading", "b", "lsc", "b", offsetof(eeprom_ctrl_t, lsc_tables[0].b_gain), element::f32, rule::as_float, copies_as::tables, kLscTableCount, kTable },
	{ "dual_aec", "brightness_ratio", "aec", "brightness_ratio", offsetof(eeprom_ctrl_t, dual_aec.brightness_ratio), element::u16, rule::stored },
	{ "dual_aec", "ref_master_gain", "aec", "master_gain", offsetof(eeprom_ctrl_t, dual_aec.ref_master_gain), element::u16, rule::stored },
	{ "dual_aec", "ref_master_linecount", "aec", "master_linecount", offsetof(eeprom_ctrl_t, dual_aec.ref_master_linecount), element::u16, rule::stored },
	{ "dual_aec", "ref_aux_gain", "aec", "aux_gain", offsetof(eeprom_ctrl_t, dual_aec.ref_aux_gain), element::u16, rule::stored },
	{ "dual_aec", "ref_aux_linecount", "aec", "aux_linecount", offsetof(eeprom_ctrl_t, dual_aec.ref_aux_linecount), element::u16, rule::stored },
	{ "pdaf", "version", "pdaf", "version", offsetof(eeprom_ctrl_t, pdaf_gain.version_num), element::u16, rule::stored },
	{ "pdaf", "width", "pdaf", "width", offsetof(eeprom_ctrl_t, pdaf_gain.map_width), element::u16, rule::stored },
	{ "pdaf", "height", "pdaf", "height", offsetof(eeprom_ctrl_t, pdaf_gain.map_height), element::u16, rule::stored },
	{ "pdaf", "left", "pdaf", "left", offsetof(eeprom_ctrl_t, pdaf_gain.left_gain), element::u16, rule::stored },
	{ "pdaf", "right", "pdaf", "right", offsetof(eeprom_ctrl_t, pdaf_gain.right_gain), element::u16, rule::stored },
	{ "pdaf", "extra", "pdaf", "extra", offsetof(eeprom_ctrl_t, pdaf_extra), element::u16, rule::stored },
	{ "pdaf", "coefficients", "pdaf", "coefficients", offsetof(eeprom_ctrl_t, pd_conversion_coeff), element::i16, rule::stored },
};

/* The record bytes a block's outputs occupy: left as they were when the block is not usable. */
struct record_region {
	const char *key;
	size_t first;
	size_t bytes;
};

constexpr record_region kRegions[] = {
	{ "awb", offsetof(eeprom_ctrl_t, wb_calib), sizeof(wb_calib_t) },
	{ "lsc", offsetof(eeprom_ctrl_t, lsc_tables), sizeof(eeprom_ctrl_t::lsc_tables) },
	{ "aec", offsetof(eeprom_ctrl_t, dual_aec), sizeof(dual_aec_t) },
	{ "pdaf", offsetof(eeprom_ctrl_t, pdaf_gain), offsetof(eeprom_ctrl_t, pdaf_extra) + sizeof(eeprom_ctrl_t::pdaf_extra) - offsetof(eeprom_ctrl_t, pdaf_gain) },
};

/* calib_items_t's flags: a flag is 1 exactly when the family has the block and it is usable. */
struct item_flag {
	const char *name;
	size_t offset;
	const char *key; /* nullptr: always 0 */
};

constexpr item_flag kItems[] = {
	{ "is_insensor", offsetof(calib_items_t, is_insensor), nullptr },
	{ "is_afc", offsetof(calib_items_t, is_afc), "af" },
	{ "is_wbc", offsetof(calib_items_t, is_wbc), "awb" },
	{ "is_lsc", offsetof(calib_items_t, is_lsc), "lsc" },
	{ "is_dpc", offsetof(calib_items_t, is_dpc), nullptr },
	{ "is_ois", offsetof(calib_items_t, is_ois), nullptr },
	{ "is_dual", offsetof(calib_items_t, is_dual), "aec" },
};

struct identity_member {
	const char *name; /* identity.<name> in the description */
	size_t offset;    /* in module_identity_t */
};

constexpr identity_member kIdentity[] = {
	{ "module_id", offsetof(module_identity_t, module_id) },
	{ "year", offsetof(module_identity_t, year) },
	{ "month", offsetof(module_identity_t, month) },
	{ "day", offsetof(module_identity_t, day) },
};
// clang-format on

std::string number_text(double v)
{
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

std::string indexed(std::string name, uint32_t i)
{
	return name + "[" + std::to_string(i) + "]";
}

/* An element's value; floats as their bits, so that the comparison is exact to the bit. */
struct value {
	double number;
	uint32_t bits;
};

value read_element(const uint8_t *at, element type)
{
	switch (type) {
	case element::f32: {
		float f;
		uint32_t bits;
		memcpy(&f, at, sizeof(f));
		memcpy(&bits, at, sizeof(bits));
		return { double(f), bits };
	}
	case element::u16: {
		uint16_t v;
		memcpy(&v, at, sizeof(v));
		return { double(v), v };
	}
	case element::i16: {
		int16_t v;
		memcpy(&v, at, sizeof(v));
		return { double(v), uint32_t(uint16_t(v)) };
	}
	case element::i32: {
		int32_t v;
		memcpy(&v, at, sizeof(v));
		return { double(v), uint32_t(v) };
	}
	}
	return {};
}

value float_value(float f)
{
	uint32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	return { double(f), bits };
}

value integer_value(int32_t v, element type)
{
	const uint32_t width = type == element::i32 ? 0xffffffffu : 0xffffu;
	return { double(v), uint32_t(v) & width };
}

class comparer
{
public:
	comparer(const compare_options &options) : options_(options) {}

	/*
	 * The names are made only for a difference or the test hook: the
	 * lens-shading tables alone have thousands of elements.
	 */
	template <typename Field, typename Source>
	void same(Field &&field, Source &&source, value library, value model, element type)
	{
		if (!options_.altered.empty() && field() == options_.altered)
			model = type == element::f32 ? float_value(float(model.number) + 1.0f)
						     : integer_value(int32_t(model.number) + 1, type);
		if (library.bits != model.bits)
			add({ field(), source(), number_text(library.number), number_text(model.number) });
	}

	void add(record_difference d) { found_.push_back(std::move(d)); }
	bool altered(const std::string &field) const { return field == options_.altered; }
	std::vector<record_difference> result() { return std::move(found_); }

private:
	const compare_options &options_;
	std::vector<record_difference> found_;
};

const uint8_t *bytes_of(const void *p)
{
	return static_cast<const uint8_t *>(p);
}

std::string member_name(const record_member &m, unsigned copy, uint32_t i, bool array)
{
	std::string s = m.group;
	if (m.copies == copies_as::tables)
		s += ".table" + std::to_string(copy);
	s += ".";
	s += m.name;
	if (m.copies == copies_as::index)
		s = indexed(s, copy);
	return array ? indexed(s, i) : s;
}

std::string source_name(const layout_field &f, uint32_t i, bool array)
{
	const std::string s = std::string(f.key) + "." + f.name;
	return array ? indexed(s, i) : s;
}

bool per_element(rule how)
{
	return how == rule::stored || how == rule::as_float;
}

struct model_values {
	white_balance wb;
	af_codes af;
};

value model_value(const record_member &m, const layout_field &f, std::span<const uint8_t> image,
		  const model_values &v, uint32_t i)
{
	switch (m.how) {
	case rule::stored:
		return integer_value(stored_value(image, f, i), m.type);
	case rule::as_float:
		return float_value(static_cast<float>(physical_value(image, f, i)));
	case rule::gr_over_gb:
		return float_value(v.wb.gr_over_gb);
	case rule::af_macro:
		return integer_value(v.af.macro, m.type);
	case rule::af_infinity:
		return integer_value(v.af.infinity, m.type);
	case rule::mesh_size:
		return integer_value(int32_t(f.count), m.type);
	}
	return {};
}

/* Where the model has no value: the record as it was (AF: the codes for none). */
bool written_without_block(const record_member &m)
{
	return m.how == rule::af_macro || m.how == rule::af_infinity;
}

void compare_member(comparer &c, const record_member &m, const layout_field &f,
		    std::span<const uint8_t> image, const plugin_output &out, const model_values &v,
		    bool usable)
{
	const bool from_model = usable || written_without_block(m);
	const uint32_t elements = per_element(m.how) ? f.count : 1;
	const bool array = per_element(m.how) && f.count > 1;
	const size_t size = element_bytes(m.type);
	for (unsigned copy = 0; copy < m.copy_count; copy++)
		for (uint32_t i = 0; i < elements; i++) {
			const size_t at = m.offset + copy * m.copy_stride + i * size;
			const value model = from_model ? model_value(m, f, image, v, i)
						       : read_element(bytes_of(out.before) + at, m.type);
			c.same([&] { return member_name(m, copy, i, array); },
			       [&] { return source_name(f, i, array); },
			       read_element(bytes_of(out.record) + at, m.type), model, m.type);
		}
}

/* A member's element in the record. */
struct element_at {
	const record_member *member;
	unsigned copy;
	uint32_t index;
	bool array;
	size_t offset;
};

/* The member element that holds record byte at; no member when none does. */
element_at element_holding(const layout_field *const *fields, size_t at)
{
	for (size_t k = 0; k < std::size(kMembers); k++) {
		const record_member &m = kMembers[k];
		if (!fields[k])
			continue;
		const size_t size = element_bytes(m.type);
		const uint32_t elements = per_element(m.how) ? fields[k]->count : 1;
		for (unsigned copy = 0; copy < m.copy_count; copy++) {
			const size_t first = m.offset + copy * m.copy_stride;
			if (at >= first && at - first < elements * size) {
				const uint32_t i = uint32_t((at - first) / size);
				return { &m, copy, i, per_element(m.how) && fields[k]->count > 1,
					 first + i * size };
			}
		}
	}
	return { nullptr, 0, 0, false, 0 };
}

/*
 * An unusable block's record bytes, unnamed ones too, against the record
 * before the call; the first that changed is reported, by its member
 * where it has one, else by its place in the block's outputs.
 */
void compare_left_alone(comparer &c, const record_region &r, const layout_field *const *fields,
			const plugin_output &out)
{
	const uint8_t *now = bytes_of(out.record), *was = bytes_of(out.before);
	for (size_t at = r.first; at < r.first + r.bytes; at++) {
		if (now[at] == was[at])
			continue;
		const std::string source = std::string(r.key) + ", not usable";
		const element_at e = element_holding(fields, at);
		if (e.member)
			c.add({ member_name(*e.member, e.copy, e.index, e.array), source,
				number_text(read_element(now + e.offset, e.member->type).number),
				number_text(read_element(was + e.offset, e.member->type).number) });
		else
			c.add({ std::string(r.key) + " output byte " + std::to_string(at - r.first),
				source, byte_text(at - r.first, now[at]),
				byte_text(at - r.first, was[at]) });
		return;
	}
}

const record_region *region_of(std::string_view key)
{
	for (const record_region &r : kRegions)
		if (key == r.key)
			return &r;
	return nullptr;
}

void compare_items(comparer &c, const family_layout &layout, std::span<const uint8_t> image,
		   const calib_items_t &items)
{
	for (const item_flag &flag : kItems) {
		const int32_t want = flag.key && key_usable(layout, image, flag.key) ? 1 : 0;
		c.same([&] { return std::string("calib_items.") + flag.name; },
		       [&] { return flag.key ? std::string(flag.key) : std::string(); },
		       read_element(bytes_of(&items) + flag.offset, element::i32),
		       integer_value(want, element::i32), element::i32);
	}
}

void compare_identity(comparer &c, const family_layout &layout, std::span<const uint8_t> image,
		      const module_identity_t *info)
{
	if (!info) {
		c.add({ "identity", "", "module_info_t missing", "present" });
		return;
	}
	for (const identity_member &m : kIdentity) {
		const layout_field *f = find_layout_field(layout.fields, "identity", m.name);
		if (!f)
			continue;
		const std::string name = std::string("identity.") + m.name;
		c.same([&] { return name; }, [&] { return name; },
		       integer_value(bytes_of(info)[m.offset], element::i32),
		       integer_value(stored_value(image, *f), element::i32), element::i32);
	}
}

void compare_export(comparer &c, const family_layout &layout, std::span<const uint8_t> image,
		    const exported_file &exported)
{
	const layout_export &e = *exported.file;
	const std::string field = std::string("export.") + e.file;
	const layout_block *b = find_layout_block(layout, e.block);
	const bool usable = b && block_usable(image, b->bytes);
	const bool written = exported.bytes.has_value();
	const std::string source = e.block;
	if (!usable || !written) {
		if (usable != written)
			c.add({ field, source, written ? "written" : "not written",
				usable ? "written" : "not written" });
		return;
	}
	const std::vector<uint8_t> &bytes = *exported.bytes;
	std::vector<uint8_t> want(image.begin() + e.first, image.begin() + e.first + e.bytes);
	if (c.altered(field))
		want[0] ^= 1;
	if (bytes.size() != want.size()) {
		c.add({ field, source, std::to_string(bytes.size()) + " bytes",
			std::to_string(want.size()) + " bytes" });
		return;
	}
	for (size_t i = 0; i < want.size(); i++)
		if (bytes[i] != want[i]) {
			c.add({ field, source, byte_text(i, bytes[i]), byte_text(i, want[i]) });
			return;
		}
}

void compare_tuning(comparer &c, const family_layout &layout, const adjustment_call &call,
		    af_codes codes)
{
	const fitted_tuning want = fit_tuning(layout.actuator_fit, *call.before, codes);
	const auto none = [] { return std::string(); };
	c.same([] { return std::string("tuning.result"); }, none,
	       integer_value(call.result, element::i32), integer_value(want.result, element::i32),
	       element::i32);
	c.same([] { return std::string("tuning.initial_code"); }, none,
	       integer_value(call.after->initial_code, element::i16),
	       integer_value(want.initial_code, element::i16), element::i16);
	c.same([] { return std::string("tuning.code_per_step"); }, none,
	       integer_value(call.after->region_params[0].code_per_step, element::u16),
	       integer_value(want.code_per_step, element::u16), element::u16);
}

} // namespace

std::string record_difference::text() const
{
	std::string s = field;
	if (!source.empty() && source != field)
		s += " (from " + source + ")";
	return s + ": library " + library + ", model " + model;
}

std::vector<record_difference> compare_output(const family_layout &layout,
					      std::span<const uint8_t> image,
					      const plugin_output &out, const compare_options &options)
{
	comparer c(options);
	const auto wanted = [&](std::string_view key) {
		return options.only_key.empty() || key == options.only_key;
	};
	if (out.items && out.record)
		compare_items(c, layout, image, out.record->calib_items);
	if (out.identity_looked_up && layout.exports_identity && wanted("identity"))
		compare_identity(c, layout, image, out.identity);
	const model_values values{ .wb = key_usable(layout, image, "awb")
						 ? record_white_balance(layout, image)
						 : white_balance{},
				   .af = record_af_codes(layout, image) };
	if (out.record) {
		/* Each member's description field, where the family has it. */
		const layout_field *fields[std::size(kMembers)];
		for (size_t k = 0; k < std::size(kMembers); k++)
			fields[k] = find_layout_field(layout.fields, kMembers[k].key, kMembers[k].source);
		for (const layout_block &b : layout.blocks) {
			const std::string_view key = b.field_key();
			if (!wanted(key))
				continue;
			const bool usable = block_usable(image, b.bytes);
			const record_region *region = region_of(key);
			if (!usable && region) {
				compare_left_alone(c, *region, fields, out);
				continue;
			}
			for (const layout_field &f : layout.fields)
				for (size_t k = 0; k < std::size(kMembers); k++)
					if (f.key == key && fields[k] == &f)
						compare_member(c, kMembers[k], f, image, out, values, usable);
		}
	}
	if (out.adjustment && layout.actuator_fit != actuator_fit_rule::none)
		compare_tuning(c, layout, *out.adjustment, values.af);
	for (const exported_file &e : out.exports)
		if (wanted(e.file->block))
			compare_export(c, layout, image, e);
	return c.result();
}

std::vector<record_difference> compare_adjustment(const family_layout &layout,
						  const adjustment_call &call, af_codes codes,
						  const compare_options &options)
{
	comparer c(options);
	compare_tuning(c, layout, call, codes);
	return c.result();
}

} // namespace camhost

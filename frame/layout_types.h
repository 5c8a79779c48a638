/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The types of a module family's OTP layout description: its blocks, its
 * fields with their encoding, unit, scale and range, and its side files.
 * Each family writes its description once, in its own folder
 * (each family's layout.h, the shared rear
 * parts in rear/layout.h). The plug-ins read it at compile time only;
 * the bench tools read the same tables at run time. Constant tables, no
 * heap, nothing that needs the C++ runtime.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

/*
 * A checked OTP block: a flag byte that must be 1, the inclusive range the
 * checksum covers, and the checksum byte right after it.
 */
struct otp_block {
	uint32_t flag;
	uint32_t first;
	uint32_t last;
	uint32_t checksum;

	constexpr bool operator==(const otp_block &) const = default;
};

constexpr bool otp_block_well_formed(const otp_block &b)
{
	return b.first == b.flag + 1 && b.first <= b.last && b.checksum == b.last + 1;
}

/* Bytes a buffer must hold for the whole block to be read. */
constexpr uint32_t otp_block_extent(const otp_block &b)
{
	return b.checksum + 1;
}

/* The host's calibration record a block's library step fills (frame/eeprom_ctrl.h). */
enum class calib_record : uint8_t {
	none,          /* checked, exported or logged only */
	white_balance, /* wb_calib */
	lens_shading,  /* lsc_calib */
	af,            /* af_calib */
	pdaf,          /* the PDAF maps of calib_data */
	dual_aec,      /* dual_aec */
};

struct layout_block {
	const char *name; /* as the tools name it: camhost check, image --break */
	otp_block bytes;
	/* The key of the block's fields, when it is not the name (a module information block's: "identity"). */
	const char *key = nullptr;
	calib_record fills = calib_record::none;
	/*
	 * camhost check's values line, its {value} names those of the block's
	 * check report ({module_id:02x}: in hex); none: "name value" for each
	 * single value (camhost/run/text_report.cpp).
	 */
	const char *report = nullptr;

	constexpr std::string_view field_key() const { return key ? key : name; }
};

/* How a field's bytes are stored; multi-byte values are big-endian. */
enum class field_encoding : uint8_t {
	u8,          /* one unsigned byte */
	be16,        /* big-endian 16-bit unsigned */
	be16_signed, /* big-endian 16-bit two's complement */
	bytes,       /* opaque bytes, passed on as they are */
};

/* Bytes of one stored value. */
constexpr uint32_t encoding_bytes(field_encoding encoding)
{
	return encoding == field_encoding::u8 || encoding == field_encoding::bytes ? 1 : 2;
}

constexpr const char *encoding_name(field_encoding encoding)
{
	switch (encoding) {
	case field_encoding::u8:
		return "u8";
	case field_encoding::be16:
		return "be16";
	case field_encoding::be16_signed:
		return "be16_signed";
	case field_encoding::bytes:
		return "bytes";
	}
	return "?";
}

/* Physical value = stored value / divide + add: 1/1024 for white-balance ratios, + 2000 for the year. */
struct field_scale {
	uint32_t divide = 1;
	int32_t add = 0;
};

enum class range_kind : uint8_t {
	none,
	valid,     /* outside it the value is wrong */
	plausible, /* outside it the value is suspect and the checker warns */
};

/* In physical units, both ends included. */
struct field_range {
	range_kind kind = range_kind::none;
	double low = 0;
	double high = 0;
};

constexpr const char *range_kind_name(range_kind kind)
{
	return kind == range_kind::valid ? "valid" : kind == range_kind::plausible ? "plausible" : "";
}

/* A grid of points, row by row; channels fields interleave their values at each point. */
struct field_grid {
	uint16_t columns = 0;
	uint16_t rows = 0;
	uint16_t channels = 0;
	bool centre_lowest = false; /* the centre should be the grid's minimum, else camhost check warns */
};

/* What a description file may leave out of a field (camhost/image/description_file.cpp). */
enum class field_given : uint8_t {
	always,  /* required */
	or_zero, /* may be left out: stored 0 */
	prefix,  /* may be left out, or given as its first values: the rest stored 0 */
};

/* Field attributes that every family's description uses. */
/* A block written out whole as a side file: its check report is the side file's size and head. */
inline constexpr char kExportReport[] = "{bytes} data bytes, starting {head}";
inline constexpr field_scale kWbRatioStored = { .divide = 1024 }; /* ratios are stored x1024 */
/* camhost/check/image_check.cpp warns outside it. */
inline constexpr field_range kPlausibleWbRatio = { .kind = range_kind::plausible, .low = 0.2, .high = 4.0 };
inline constexpr field_range kMonthRange = { .kind = range_kind::valid, .low = 1, .high = 12 };
inline constexpr field_range kDayRange = { .kind = range_kind::valid, .low = 1, .high = 31 };
inline constexpr field_scale kYearStored = { .add = 2000 }; /* stored as year - 2000 */

struct layout_field {
	const char *key;  /* the block key, as the description and its difference lines use it */
	const char *name; /* within the key: "awb" "r_over_gr" is awb.r_over_gr */
	uint32_t offset;
	field_encoding encoding = field_encoding::be16;
	uint32_t count = 1;  /* more than 1: an array */
	uint32_t stride = 0; /* bytes from one array entry to the next */
	field_grid grid = {};
	const char *meaning = "";
	const char *unit = "";
	field_scale scale = {};
	field_range range = {};
	field_given given = field_given::always;
	const char *label = nullptr; /* in reports and warnings, when not the name: "R/Gr" */
	const char *above = nullptr; /* a field of the key this one should exceed, else camhost check warns */
};

/*
 * What camhost lot takes from a field it screens (model/quantities.h):
 * its value, the centre, corners and falloff of a lens-shading channel,
 * or the extremes and centre of a gain map.
 */
enum class screen_statistic : uint8_t {
	value,     /* key.name: the physical value */
	shading,   /* key.name.centre, .top_left, .top_right, .bottom_left, .bottom_right, .falloff */
	extremes,  /* key.name.min, .max, .centre */
};

/*
 * A field of the family's lot quantities, in the order the lot lists
 * them. A value field with minus set must lie above that field of its
 * key: the lot warns when it does not, and screens the difference too,
 * as key.difference right after it (af.range is macro - infinity).
 */
struct layout_screen {
	const char *key;
	const char *name;
	screen_statistic statistic = screen_statistic::value;
	const char *unit = nullptr; /* the quantity's unit when it is not the field's */
	const char *minus = nullptr;
	const char *difference = nullptr;
};

/* A block's bytes that the library writes out whole as a side file. */
struct layout_export {
	const char *file; /* under kExportFolder */
	const char *block;
	uint32_t first;
	uint32_t bytes;
};

inline constexpr char kExportFolder[] = "/data/vendor/camera/";

/* How the record's AF codes come from the stored ones (model/derived.h). */
enum class af_code_rule : uint8_t {
	as_stored,
	widened, /* margins and the lens-sag correction: its family's format.cpp */
};

/* How the AF adjustment fits the actuator's tuning to the AF codes (model/derived.h). */
enum class actuator_fit_rule : uint8_t {
	none,          /* the family has no AF adjustment */
	from_infinity, /* steps from the infinity code up to the macro code: its family's autofocus.cpp */
	with_margins,  /* start below infinity, steps past macro: its family's autofocus.cpp */
};

struct family_layout {
	const char *family; /* as the registry names it (cmake/modules.cmake) */
	const char *title;  /* in messages: "rear main" */
	uint32_t image_bytes; /* what the family's read map asks for */
	std::span<const layout_block> blocks; /* in OTP order */
	std::span<const layout_field> fields; /* in the description's order */
	std::span<const layout_export> exports;
	std::span<const layout_screen> screened = {}; /* what camhost lot screens, in its order */
	af_code_rule af_codes = af_code_rule::as_stored;
	actuator_fit_rule actuator_fit = actuator_fit_rule::none;
	/* The library exports its module_info_t (host/): the identity as it decoded it. */
	bool exports_module_info = false;
};

constexpr bool family_fills(const family_layout &layout, calib_record record)
{
	for (const layout_block &b : layout.blocks)
		if (b.fills == record)
			return true;
	return false;
}

/* Lookups, for the tools at run time; nullptr when there is none of that name. */
constexpr const layout_block *find_layout_block(const family_layout &layout, std::string_view name)
{
	for (const layout_block &b : layout.blocks)
		if (name == b.name)
			return &b;
	return nullptr;
}

/* The block whose flag and checksum seal the fields of key; nullptr for the rear identity. */
constexpr const layout_block *sealing_layout_block(const family_layout &layout, std::string_view key)
{
	for (const layout_block &b : layout.blocks)
		if (key == b.field_key())
			return &b;
	return nullptr;
}

constexpr const layout_field *find_layout_field(std::span<const layout_field> fields,
						std::string_view key, std::string_view name)
{
	for (const layout_field &f : fields)
		if (key == f.key && name == f.name)
			return &f;
	return nullptr;
}

/*
 * Compile-time lookups for the plug-ins. A name the description lacks
 * stops the build at the call of layout_name_missing, which is never
 * defined.
 */
void layout_name_missing();

consteval const layout_block &layout_block_named(const family_layout &layout, std::string_view name)
{
	const layout_block *b = find_layout_block(layout, name);
	if (!b)
		layout_name_missing();
	return *b;
}

consteval const layout_field &layout_field_named(std::span<const layout_field> fields,
						 std::string_view key, std::string_view name)
{
	const layout_field *f = find_layout_field(fields, key, name);
	if (!f)
		layout_name_missing();
	return *f;
}

consteval uint32_t layout_offset(std::span<const layout_field> fields, std::string_view key,
			       std::string_view name)
{
	return layout_field_named(fields, key, name).offset;
}

consteval const layout_export &layout_export_of(const family_layout &layout, std::string_view block)
{
	for (const layout_export &e : layout.exports)
		if (block == e.block)
			return e;
	layout_name_missing();
	return layout.exports[0];
}

/* Whether path is the export's file under kExportFolder: pins a plug-in's literal path. */
constexpr bool export_path_is(const layout_export &e, std::string_view path)
{
	const std::string_view folder = kExportFolder;
	return path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
	       path.substr(folder.size()) == e.file;
}

/* The shared parts of a family's tables and its own, as one array. */
template <typename T, size_t... N>
constexpr std::array<T, (N + ...)> layout_join(const T (&...parts)[N])
{
	std::array<T, (N + ...)> joined{};
	size_t k = 0;
	(
		[&] {
			for (const T &item : parts)
				joined[k++] = item;
		}(),
		...);
	return joined;
}

/* Every block well formed and inside the image, every field inside the image. */
constexpr bool layout_well_formed(const family_layout &layout)
{
	for (const layout_block &b : layout.blocks)
		if (!otp_block_well_formed(b.bytes) || otp_block_extent(b.bytes) > layout.image_bytes)
			return false;
	for (const layout_field &f : layout.fields) {
		const uint32_t width = encoding_bytes(f.encoding);
		if (f.count == 0 || (f.count > 1 && f.stride < width))
			return false;
		const uint32_t end = f.offset + (f.count - 1) * f.stride + width;
		if (end > layout.image_bytes)
			return false;
		if (f.grid.columns && uint32_t(f.grid.columns) * f.grid.rows != f.count)
			return false;
		const layout_block *b = sealing_layout_block(layout, f.key);
		if (b && (f.offset < b->bytes.first || end > b->bytes.last + 1))
			return false;
	}
	for (const layout_screen &q : layout.screened) {
		const layout_field *f = find_layout_field(layout.fields, q.key, q.name);
		if (!f || !sealing_layout_block(layout, q.key))
			return false;
		if (q.statistic != screen_statistic::value && !f->grid.columns)
			return false;
		if (q.minus && (!q.difference || !find_layout_field(layout.fields, q.key, q.minus)))
			return false;
	}
	for (const layout_export &e : layout.exports) {
		const layout_block *b = find_layout_block(layout, e.block);
		if (!b || e.first < b->bytes.first || e.bytes > b->bytes.last + 1 - e.first)
			return false;
	}
	return true;
}

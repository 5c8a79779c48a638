// SPDX-License-Identifier: Apache-2.0
/*
 * Writes the seed corpus of the fuzz targets, one folder per family:
 * valid EEPROM images built from the OTP maps of model/modules.h with correct
 * block checksums, blank, half-programmed and damaged variants, and
 * control trailers that vary the log level class, the buffer size, the
 * record, the actuator tuning and the order of the calls.
 *
 *   fuzz_seed_corpus <output folder>
 */
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/modules.h"
#include "fuzz/families.h"
#include "fuzz/fuzz_input.h"
#include "tests/kit/otp_image.h"

namespace {

namespace fs = std::filesystem;
using namespace camfuzz;

using camhost::block_of;
using camhost::field_named; /* fields by their dotted names, "awb.r_over_gr" */
using camhost::find_field;
using image = camtest::OtpImage;

/* Flag 1 and the checksum byte of the block. */
void seal(image &img, const layout_block &b)
{
	img.seal(b.bytes.flag, b.bytes.first, b.bytes.last, b.bytes.checksum);
}

uint32_t offset_of(const family_layout &layout, std::string_view dotted)
{
	return field_named(layout, dotted).offset;
}

/* A smooth bowl of gains, higher towards the corners, as a lens-shading grid looks. */
uint16_t shading_gain(unsigned point, unsigned channel)
{
	const int row = static_cast<int>(point / camhost::kGridColumns) - 6;
	const int column = static_cast<int>(point % camhost::kGridColumns) - 8;
	return static_cast<uint16_t>(1024 + 6 * (row * row + column * column) + 16 * channel);
}

/*
 * The values the valid images carry: one set for the libraries that
 * export module_info_t, another for a library that keeps no identity of
 * its own and has it in its module information block.
 */
struct seed_values {
	uint8_t module_id, year, month, day; /* year - 2000 */
	uint16_t r_over_gr, b_over_gr, gb_over_gr;
	uint8_t (*crosstalk)(unsigned i); /* the crosstalk side file's byte i */
};

constexpr seed_values kExportingIdentity = {
	.module_id = 0x07,
	.year = 18,
	.month = 6,
	.day = 15,
	.r_over_gr = 0x0230,
	.b_over_gr = 0x0260,
	.gb_over_gr = 0x0400,
	.crosstalk = [](unsigned i) { return static_cast<uint8_t>(i * 7 + 3); },
};
constexpr seed_values kIdentityInItsBlock = {
	.module_id = 0x15,
	.year = 19,
	.month = 3,
	.day = 28,
	.r_over_gr = 0x0200, /* 0.5 */
	.b_over_gr = 0x0300,
	.gb_over_gr = 0x0410,
	.crosstalk = [](unsigned i) { return static_cast<uint8_t>(255 - i % 256); },
};

/* The identity, and the module information's extra bytes where the family has them. */
void put_identity(image &img, const family_layout &layout, const seed_values &v)
{
	img[offset_of(layout, "identity.module_id")] = v.module_id;
	img[offset_of(layout, "identity.year")] = v.year;
	img[offset_of(layout, "identity.month")] = v.month;
	img[offset_of(layout, "identity.day")] = v.day;
	if (const layout_field *extra = find_field(layout, "identity.extra"))
		for (uint32_t k = extra->offset; k < extra->offset + extra->count; k++)
			img[k] = static_cast<uint8_t>(k * 3);
}

void put_af(image &img, const layout_field &infinity, const family_layout &layout)
{
	img.be16(infinity.offset, 300);
	img.be16(offset_of(layout, "af.macro"), 600);
	img.be16(offset_of(layout, "af.down"), 310);
	img.be16(offset_of(layout, "af.up"), 590);
	img.be16(offset_of(layout, "af.up_down"), 280);
}

void put_awb_and_lsc(image &img, const family_layout &layout, const seed_values &v)
{
	if (const layout_field *form = find_field(layout, "awb.gb_gr_form"))
		img[form->offset] = 0; /* store the reciprocal of Gb/Gr */
	img.be16(offset_of(layout, "awb.r_over_gr"), v.r_over_gr);
	img.be16(offset_of(layout, "awb.b_over_gr"), v.b_over_gr);
	img.be16(offset_of(layout, "awb.gb_over_gr"), v.gb_over_gr);

	const uint32_t grid = offset_of(layout, "lsc.r"); /* + 8i: R, Gr, Gb, B */
	for (unsigned i = 0; i < camhost::kGridPoints; i++)
		for (unsigned ch = 0; ch < 4; ch++)
			img.be16(grid + 8 * i + 2 * ch, shading_gain(i, ch));
}

void put_pdaf(image &img, const layout_field &version, const family_layout &layout)
{
	img.be16(version.offset, 1);
	img.be16(offset_of(layout, "pdaf.width"), camhost::kGridColumns);
	img.be16(offset_of(layout, "pdaf.height"), camhost::kGridRows);
	const uint32_t left = offset_of(layout, "pdaf.left"),
		       right = offset_of(layout, "pdaf.right");
	for (unsigned i = 0; i < camhost::kGridPoints; i++) {
		img.be16(left + 2 * i, static_cast<uint16_t>(0x0200 + i));
		img.be16(right + 2 * i, static_cast<uint16_t>(0x8000 + i));
	}
	const uint32_t extra = offset_of(layout, "pdaf.extra");
	img.be16(extra, 0x0011);
	img.be16(extra + 2, 0x0022);
	img.be16(extra + 4, 0x0033);
	const layout_field &coefficients = field_named(layout, "pdaf.coefficients");
	for (unsigned i = 0; i < coefficients.count; i++)
		img.be16(coefficients.offset + 2 * i,
			 static_cast<uint16_t>(static_cast<int>(i) * 37 - 800));
}

void put_aec(image &img, const layout_field &brightness_ratio, const family_layout &layout)
{
	img.be16(brightness_ratio.offset, 1024);
	img.be16(offset_of(layout, "aec.master_gain"), 256);
	img.be16(offset_of(layout, "aec.master_linecount"), 1200);
	img.be16(offset_of(layout, "aec.aux_gain"), 300);
	img.be16(offset_of(layout, "aec.aux_linecount"), 1100);
}

/* The side files' bytes: the ArcSoft data counts up, the crosstalk data as the values say. */
void put_exports(image &img, const family_layout &layout, const seed_values &v)
{
	for (const layout_export &e : layout.exports) {
		const bool arcsoft = std::string_view(e.block) == "arcsoft";
		for (unsigned i = 0; i < e.bytes; i++)
			img[e.first + i] = arcsoft ? static_cast<uint8_t>(i) : v.crosstalk(i);
	}
}

/* A valid image of the family: the fields its description has, every block sealed. */
image valid_image(const family_layout &layout)
{
	const seed_values &v = layout.exports_module_info ? kExportingIdentity
							  : kIdentityInItsBlock;
	image img(layout.image_bytes);
	put_identity(img, layout, v);
	if (const layout_field *infinity = find_field(layout, "af.infinity"))
		put_af(img, *infinity, layout);
	put_awb_and_lsc(img, layout, v);
	if (const layout_field *version = find_field(layout, "pdaf.version"))
		put_pdaf(img, *version, layout);
	if (const layout_field *ratio = find_field(layout, "aec.brightness_ratio"))
		put_aec(img, *ratio, layout);
	put_exports(img, layout, v);
	for (const layout_block &b : layout.blocks)
		seal(img, b);
	return img;
}

void set_calls(controls &c, std::initializer_list<uint8_t> calls)
{
	unsigned n = 0;
	for (uint8_t call : calls)
		if (n < kMaxCalls)
			c.calls[n++] = call;
	c.call_count = static_cast<uint8_t>(n - 1);
}

/* Full read, the DW9763 tuning the host hands over, format then items then the third entry. */
controls default_controls()
{
	controls c{};
	c.size_mode = SIZE_FULL_READ;
	c.pattern = 0x11;
	c.af_codes[0] = c.af_codes[1] = c.af_codes[2] = 0xffff;
	c.initial_code = 222;
	c.code_per_step = 1;
	c.region_size_mode = REGIONS_VALID;
	c.region_size_param = 0; /* one region */
	c.step_bound[0][0] = 567;
	c.step_bound[0][1] = 0;
	c.qvalue_mode = QVALUE_TYPICAL;
	set_calls(c, { ENTRY_FORMAT, ENTRY_ITEMS, ENTRY_THIRD });
	return c;
}

/* One family's folder of the corpus. */
struct corpus_writer {
	const fs::path dir;
	const family &fam;
	const image valid;
	unsigned count = 0;

	void write(const std::string &name, const image &img, controls c = default_controls())
	{
		camfuzz::control_writer writer;
		visit(writer, c);
		std::vector<uint8_t> bytes = img.bytes();
		const std::vector<uint8_t> trailer = writer.trailer();
		bytes.insert(bytes.end(), trailer.begin(), trailer.end());

		const fs::path path = dir / name;
		FILE *file = fopen(path.c_str(), "wb");
		if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
		    fclose(file) != 0) {
			perror(path.c_str());
			exit(1);
		}
		count++;
	}
};

void write_images(corpus_writer &w)
{
	const unsigned classes = w.fam.rear ? 6 : 1;
	for (unsigned k = 0; k < classes; k++) {
		controls c = default_controls();
		c.log_class = static_cast<uint8_t>(k);
		w.write("valid-class" + std::to_string(k), w.valid, c);
	}
	controls guarded = default_controls();
	guarded.options = OPT_GUARD_PAGES;
	w.write("valid-guard-pages", w.valid, guarded);

	w.write("blank-ff", image(w.fam.read_size, 0xff));
	w.write("blank-00", image(w.fam.read_size, 0x00));

	/* Programming stopped after the first blocks: the rest reads as blank. */
	image half = w.valid;
	const std::span<const layout_block> blocks = w.fam.layout->blocks;
	half.fill(blocks[blocks.size() / 2].bytes.flag, w.fam.read_size - 1, 0xff);
	w.write("half-programmed", half);

	for (const layout_block &lb : blocks) {
		const otp_block &b = lb.bytes;
		for (uint8_t flag : { 0, 2, 0xff }) {
			image damaged = w.valid;
			damaged[b.flag] = flag;
			w.write(std::string(lb.name) + "-flag-" + std::to_string(flag), damaged);
		}
		image damaged = w.valid;
		damaged[b.checksum] = static_cast<uint8_t>(damaged[b.checksum] + 1);
		w.write(std::string(lb.name) + "-checksum-off-by-one", damaged);
		image zero_checksum = w.valid;
		zero_checksum[b.checksum] = 0;
		w.write(std::string(lb.name) + "-checksum-zero", zero_checksum);
	}
}

void write_sizes(corpus_writer &w)
{
	for (size_t k = 0; k < w.fam.extents.size(); k++) {
		const std::string extent = std::to_string(w.fam.extents[k]);
		controls c = default_controls();
		c.size_mode = SIZE_BELOW_EXTENT;
		c.size_param = static_cast<uint16_t>(k); /* one byte short */
		w.write("size-below-" + extent, w.valid, c);
		c.size_mode = SIZE_AT_EXTENT;
		w.write("size-at-" + extent, w.valid, c);
		c.options = OPT_GUARD_PAGES;
		c.size_mode = SIZE_BELOW_EXTENT;
		c.size_param = static_cast<uint16_t>(0x200 | k); /* three bytes short */
		w.write("size-below-" + extent + "-guard-pages", w.valid, c);
	}

	controls c = default_controls();
	c.size_mode = SIZE_ZERO;
	w.write("size-zero", w.valid, c);
	c.size_mode = SIZE_TINY;
	c.size_param = 7;
	w.write("size-tiny", w.valid, c);
	c.size_mode = SIZE_BEYOND_READ;
	c.size_param = 100;
	w.write("size-beyond-read", w.valid, c);
	c.size_mode = SIZE_CONTENT;
	w.write("size-of-content", w.valid, c);

	controls null_data = default_controls();
	null_data.options = OPT_NULL_RAW_DATA;
	w.write("raw-data-null", w.valid, null_data);
}

void write_tunings(corpus_writer &w)
{
	controls c = default_controls();
	c.options = OPT_NULL_ACTUATOR;
	w.write("tuning-null", w.valid, c);

	struct variant {
		const char *name;
		uint8_t region_mode;
		uint16_t region_param;
		uint8_t qvalue_mode;
		uint32_t qvalue_param;
		uint8_t options;
	};
	static constexpr variant kVariants[] = {
		{ "tuning-regions-0", REGIONS_ZERO, 0, QVALUE_TYPICAL, 0, 0 },
		{ "tuning-regions-5", REGIONS_VALID, 4, QVALUE_TYPICAL, 0, 0 },
		{ "tuning-regions-6", REGIONS_ABOVE_ROOM, 0, QVALUE_TYPICAL, 0, 0 },
		{ "tuning-regions-65535", REGIONS_RAW, 0xffff, QVALUE_TYPICAL, 0, OPT_GUARD_PAGES },
		{ "tuning-qvalue-0", REGIONS_VALID, 0, QVALUE_ZERO, 0, 0 },
		{ "tuning-qvalue-1", REGIONS_VALID, 0, QVALUE_VALID, 0, 0 },
		{ "tuning-qvalue-4096", REGIONS_VALID, 0, QVALUE_MAX, 0, 0 },
		{ "tuning-qvalue-4097", REGIONS_VALID, 0, QVALUE_ABOVE_MAX, 0, 0 },
		{ "tuning-qvalue-high-bits", REGIONS_VALID, 0, QVALUE_HIGH_BITS, 0x00ab007f, 0 },
		{ "tuning-qvalue-low-zero", REGIONS_VALID, 0, QVALUE_LOW_ZERO, 0x00010000, 0 },
		{ "tuning-qvalue-raw", REGIONS_VALID, 0, QVALUE_RAW, 0xffffffff, OPT_GUARD_PAGES },
	};
	for (const variant &v : kVariants) {
		controls t = default_controls();
		t.region_size_mode = v.region_mode;
		t.region_size_param = v.region_param;
		t.qvalue_mode = v.qvalue_mode;
		t.qvalue_param = v.qvalue_param;
		t.options = v.options;
		for (unsigned r = 0; r < kTuningRegions; r++) {
			t.step_bound[r][1] = static_cast<uint16_t>(100 * r);
			t.step_bound[r][0] = static_cast<uint16_t>(100 * r + 99);
		}
		w.write(v.name, w.valid, t);
	}

	controls steps = default_controls();
	steps.step_bound[0][0] = steps.step_bound[0][1] = 400; /* no travel */
	w.write("tuning-steps-0", w.valid, steps);
	steps.step_bound[0][0] = 1;
	steps.step_bound[0][1] = 0;
	steps.qvalue_mode = QVALUE_MAX;
	w.write("tuning-steps-1-qvalue-4096", w.valid, steps);

	/* AF codes straight into the record, for an AF adjustment without a format call. */
	struct codes {
		const char *name;
		uint16_t macro, infinity;
	};
	static constexpr codes kCodes[] = {
		{ "af-codes-none", 0xffff, 0xffff }, { "af-codes-600-300", 600, 300 },
		{ "af-codes-500-50", 500, 50 },	     { "af-codes-macro-below", 100, 300 },
		{ "af-codes-wrap", 0, 65534 },	     { "af-codes-equal", 300, 300 },
		{ "af-codes-high", 0xfffe, 0x8000 },
	};
	for (const codes &k : kCodes) {
		controls a = default_controls();
		a.options = OPT_AF_CODES;
		a.af_codes[0] = k.macro;
		a.af_codes[1] = k.infinity;
		a.af_codes[2] = k.infinity;
		set_calls(a, { ENTRY_THIRD, ENTRY_ITEMS });
		w.write(k.name, w.valid, a);
	}
}

void write_call_orders(corpus_writer &w)
{
	struct order {
		const char *name;
		std::initializer_list<uint8_t> calls;
	};
	const order kOrders[] = {
		{ "calls-items-first", { ENTRY_ITEMS, ENTRY_FORMAT, ENTRY_ITEMS } },
		{ "calls-third-only", { ENTRY_THIRD } },
		{ "calls-null-records",
		  { make_call(ENTRY_FORMAT, CALL_NULL_RECORD),
		    make_call(ENTRY_ITEMS, CALL_NULL_RECORD),
		    make_call(ENTRY_THIRD, CALL_NULL_RECORD), ENTRY_FORMAT,
		    make_call(ENTRY_THIRD, CALL_NULL_RECORD) } },
		{ "calls-toggle-raw-data",
		  { ENTRY_FORMAT, make_call(ENTRY_THIRD, CALL_TOGGLE_RAW_DATA), ENTRY_ITEMS,
		    make_call(ENTRY_FORMAT, CALL_TOGGLE_RAW_DATA), ENTRY_THIRD } },
		{ "calls-repeated",
		  { ENTRY_FORMAT, ENTRY_FORMAT, ENTRY_ITEMS, ENTRY_THIRD, ENTRY_THIRD, ENTRY_ITEMS,
		    ENTRY_FORMAT, ENTRY_ITEMS } },
	};
	for (const order &o : kOrders) {
		controls c = default_controls();
		set_calls(c, o.calls);
		w.write(o.name, w.valid, c);
	}

	controls failing = default_controls();
	failing.failed_opens = 3;
	w.write("exports-fail", w.valid, failing);
	failing.failed_opens = 1;
	set_calls(failing, { ENTRY_FORMAT, ENTRY_ITEMS, ENTRY_THIRD, ENTRY_ITEMS, ENTRY_THIRD });
	w.write("exports-fail-first", w.valid, failing);
}

/* A valid image with one field changed and its block sealed again. */
image with_field(const family_layout &layout, std::string_view dotted, uint16_t value)
{
	image img = valid_image(layout);
	const layout_field &f = field_named(layout, dotted);
	if (f.encoding == field_encoding::u8)
		img[f.offset] = static_cast<uint8_t>(value);
	else
		img.be16(f.offset, value);
	seal(img, block_of(layout, f.key));
	return img;
}

/*
 * The seeds of a family's own code paths: Gb/Gr 0 with the reciprocal
 * form and the other form, once for the AWB step the rear families share
 * (rear/blocks.cpp) and for each family with its own; AF codes whose
 * margins clamp, for a family that widens its codes.
 */
void write_own_seeds(corpus_writer &writer, const family &fam, bool shared_awb_seeded)
{
	const family_layout &layout = *fam.layout;
	if (!fam.rear || !shared_awb_seeded) {
		writer.write("awb-gb-gr-zero", with_field(layout, "awb.gb_over_gr", 0));
		if (find_field(layout, "awb.gb_gr_form"))
			writer.write("awb-selector-1", with_field(layout, "awb.gb_gr_form", 1));
	}
	if (layout.af_codes == af_code_rule::widened) {
		/* Macro 1000 over infinity 200, and macro below infinity. */
		for (const auto &[name, macro, infinity] :
		     { std::tuple{ "af-clamped", 1000, 200 },
		       std::tuple{ "af-reversed", 100, 200 } }) {
			image img = valid_image(layout);
			img.be16(offset_of(layout, "af.infinity"), static_cast<uint16_t>(infinity));
			img.be16(offset_of(layout, "af.macro"), static_cast<uint16_t>(macro));
			seal(img, block_of(layout, "af"));
			writer.write(name, img);
		}
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
		return 2;
	}
	const fs::path out = argv[1];

	std::string counts;
	bool shared_awb_seeded = false;
	for (const family_layout *layout : camhost::all_families()) {
		const family &fam = family_named(layout->family);
		corpus_writer writer{ out / fam.name, fam, valid_image(*layout) };
		fs::create_directories(writer.dir);
		write_images(writer);
		write_sizes(writer);
		write_tunings(writer);
		write_call_orders(writer);
		write_own_seeds(writer, fam, shared_awb_seeded);
		shared_awb_seeded = shared_awb_seeded || fam.rear;
		counts += (counts.empty() ? "" : ", ") + std::to_string(writer.count) + " " +
			  layout->title;
	}
	printf("seed corpus in %s: %s inputs\n", out.c_str(), counts.c_str());
	return 0;
}

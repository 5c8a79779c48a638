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

#include "model/family_maps.h"
#include "model/modules.h"
#include "fuzz/families.h"
#include "fuzz/fuzz_input.h"
#include "tests/kit/otp_image.h"

namespace {

namespace fs = std::filesystem;
using namespace camfuzz;

using camhost::block_of;
namespace rear_map = camhost::rear_map;
namespace front_map = camhost::front_map;

using image = camtest::OtpImage;

/* Flag 1 and the checksum byte of the block. */
void seal(image &img, const layout_block &b)
{
	img.seal(b.bytes.flag, b.bytes.first, b.bytes.last, b.bytes.checksum);
}

/* A smooth bowl of gains, higher towards the corners, as a lens-shading grid looks. */
uint16_t shading_gain(unsigned point, unsigned channel)
{
	const int row = static_cast<int>(point / camhost::kGridColumns) - 6;
	const int column = static_cast<int>(point % camhost::kGridColumns) - 8;
	return static_cast<uint16_t>(1024 + 6 * (row * row + column * column) + 16 * channel);
}

void rear_identity_af_awb_lsc_pdaf(image &img)
{
	using namespace rear_map;
	img[kModuleId] = 0x07;
	img[kYear] = 18; /* 2018 */
	img[kMonth] = 6;
	img[kDay] = 15;

	img.be16(kAfInfinity, 300);
	img.be16(kAfMacro, 600);
	img.be16(kAfDown, 310);
	img.be16(kAfUp, 590);
	img.be16(kAfUpDown, 280);

	img[kAwbGbGrForm] = 0; /* store the reciprocal of Gb/Gr */
	img.be16(kAwbRGr, 0x0230);
	img.be16(kAwbBGr, 0x0260);
	img.be16(kAwbGbGr, 0x0400);

	for (unsigned i = 0; i < camhost::kGridPoints; i++)
		for (unsigned ch = 0; ch < 4; ch++)
			img.be16(kLscGrid + 8 * i + 2 * ch, shading_gain(i, ch));

	img.be16(kPdafVersion, 1);
	img.be16(kPdafWidth, camhost::kGridColumns);
	img.be16(kPdafHeight, camhost::kGridRows);
	for (unsigned i = 0; i < camhost::kGridPoints; i++) {
		img.be16(kPdafLeft + 2 * i, static_cast<uint16_t>(0x0200 + i));
		img.be16(kPdafRight + 2 * i, static_cast<uint16_t>(0x8000 + i));
	}
	img.be16(kPdafExtra, 0x0011);
	img.be16(kPdafExtra + 2, 0x0022);
	img.be16(kPdafExtra + 4, 0x0033);
	for (unsigned i = 0; i < kPdafCoeffs; i++)
		img.be16(kPdafCoeff + 2 * i, static_cast<uint16_t>(static_cast<int>(i) * 37 - 800));
}

void seal_all(image &img, const family_layout &layout)
{
	for (const layout_block &b : layout.blocks)
		seal(img, b);
}

image rear_main_image()
{
	using namespace rear_map;
	const family_layout &layout = *family_named("rear_main").layout;
	image img(layout.image_bytes);
	rear_identity_af_awb_lsc_pdaf(img);
	img.be16(kAecBrightnessRatio, 1024);
	img.be16(kAecMasterGain, 256);
	img.be16(kAecMasterLinecount, 1200);
	img.be16(kAecAuxGain, 300);
	img.be16(kAecAuxLinecount, 1100);
	for (unsigned i = 0; i < kArcsoftBytes; i++)
		img[kArcsoftData + i] = static_cast<uint8_t>(i);
	seal_all(img, layout);
	return img;
}

image rear_aux_image()
{
	using namespace rear_map;
	const family_layout &layout = *family_named("rear_aux").layout;
	image img(layout.image_bytes);
	rear_identity_af_awb_lsc_pdaf(img);
	for (unsigned i = 0; i < kCrosstalkBytes; i++)
		img[kCrosstalkData + i] = static_cast<uint8_t>(i * 7 + 3);
	seal_all(img, layout);
	return img;
}

image front_image()
{
	using namespace front_map;
	const family_layout &layout = *family_named("front").layout;
	image img(layout.image_bytes);
	img[kModuleId] = 0x15;
	img[kYear] = 19;
	img[kMonth] = 3;
	img[kDay] = 28;
	for (unsigned k = kInfoExtra; k < kInfoExtra + kInfoExtraBytes; k++)
		img[k] = static_cast<uint8_t>(k * 3);
	img.be16(kAwbRGr, 0x0200); /* R/Gr 0.5 */
	img.be16(kAwbBGr, 0x0300);
	img.be16(kAwbGbGr, 0x0410);
	for (unsigned i = 0; i < camhost::kGridPoints; i++)
		for (unsigned ch = 0; ch < 4; ch++)
			img.be16(kLscGrid + 8 * i + 2 * ch, shading_gain(i, ch));
	for (unsigned i = 0; i < kCrosstalkBytes; i++)
		img[kCrosstalkData + i] = static_cast<uint8_t>(255 - i % 256);
	seal_all(img, layout);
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

class corpus_writer
{
public:
	corpus_writer(const fs::path &dir, const family &fam, image valid)
		: dir_(dir / fam.name), fam_(fam), blocks_(fam.layout->blocks),
		  valid_(std::move(valid))
	{
		fs::create_directories(dir_);
	}

	void write(const std::string &name, const image &img, controls c)
	{
		camfuzz::control_writer writer;
		visit(writer, c);
		std::vector<uint8_t> bytes = img.bytes();
		const std::vector<uint8_t> trailer = writer.trailer();
		bytes.insert(bytes.end(), trailer.begin(), trailer.end());

		const fs::path path = dir_ / name;
		FILE *file = fopen(path.c_str(), "wb");
		if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
		    fclose(file) != 0) {
			perror(path.c_str());
			exit(1);
		}
		count_++;
	}

	void write_all();
	unsigned count() const { return count_; }

private:
	void write_images();
	void write_sizes();
	void write_tunings();
	void write_call_orders();

	fs::path dir_;
	const family &fam_;
	std::span<const layout_block> blocks_;
	image valid_;
	unsigned count_ = 0;
};

void corpus_writer::write_images()
{
	const unsigned classes = fam_.rear ? 6 : 1;
	for (unsigned k = 0; k < classes; k++) {
		controls c = default_controls();
		c.log_class = static_cast<uint8_t>(k);
		write("valid-class" + std::to_string(k), valid_, c);
	}
	controls guarded = default_controls();
	guarded.options = OPT_GUARD_PAGES;
	write("valid-guard-pages", valid_, guarded);

	write("blank-ff", image(fam_.read_size, 0xff), default_controls());
	write("blank-00", image(fam_.read_size, 0x00), default_controls());

	/* Programming stopped after the first blocks: the rest reads as blank. */
	image half = valid_;
	half.fill(blocks_[blocks_.size() / 2].bytes.flag, fam_.read_size - 1, 0xff);
	write("half-programmed", half, default_controls());

	for (const layout_block &lb : blocks_) {
		const otp_block &b = lb.bytes;
		for (uint8_t flag : { 0, 2, 0xff }) {
			image damaged = valid_;
			damaged[b.flag] = flag;
			write(std::string(lb.name) + "-flag-" + std::to_string(flag), damaged,
			      default_controls());
		}
		image damaged = valid_;
		damaged[b.checksum] = static_cast<uint8_t>(damaged[b.checksum] + 1);
		write(std::string(lb.name) + "-checksum-off-by-one", damaged, default_controls());
		image zero_checksum = valid_;
		zero_checksum[b.checksum] = 0;
		write(std::string(lb.name) + "-checksum-zero", zero_checksum, default_controls());
	}
}

void corpus_writer::write_sizes()
{
	for (size_t k = 0; k < fam_.extents.size(); k++) {
		const std::string extent = std::to_string(fam_.extents[k]);
		controls c = default_controls();
		c.size_mode = SIZE_BELOW_EXTENT;
		c.size_param = static_cast<uint16_t>(k); /* one byte short */
		write("size-below-" + extent, valid_, c);
		c.size_mode = SIZE_AT_EXTENT;
		write("size-at-" + extent, valid_, c);
		c.options = OPT_GUARD_PAGES;
		c.size_mode = SIZE_BELOW_EXTENT;
		c.size_param = static_cast<uint16_t>(0x200 | k); /* three bytes short */
		write("size-below-" + extent + "-guard-pages", valid_, c);
	}

	controls c = default_controls();
	c.size_mode = SIZE_ZERO;
	write("size-zero", valid_, c);
	c.size_mode = SIZE_TINY;
	c.size_param = 7;
	write("size-tiny", valid_, c);
	c.size_mode = SIZE_BEYOND_READ;
	c.size_param = 100;
	write("size-beyond-read", valid_, c);
	c.size_mode = SIZE_CONTENT;
	write("size-of-content", valid_, c);

	controls null_data = default_controls();
	null_data.options = OPT_NULL_RAW_DATA;
	write("raw-data-null", valid_, null_data);
}

void corpus_writer::write_tunings()
{
	controls c = default_controls();
	c.options = OPT_NULL_ACTUATOR;
	write("tuning-null", valid_, c);

	struct variant {
		const char *name;
		uint8_t region_mode;
		uint16_t region_param;
		uint8_t qvalue_mode;
		uint32_t qvalue_param;
		bool guard;
	};
	static constexpr variant kVariants[] = {
		{ "tuning-regions-0", REGIONS_ZERO, 0, QVALUE_TYPICAL, 0, false },
		{ "tuning-regions-5", REGIONS_VALID, 4, QVALUE_TYPICAL, 0, false },
		{ "tuning-regions-6", REGIONS_ABOVE_ROOM, 0, QVALUE_TYPICAL, 0, false },
		{ "tuning-regions-65535", REGIONS_RAW, 0xffff, QVALUE_TYPICAL, 0, true },
		{ "tuning-qvalue-0", REGIONS_VALID, 0, QVALUE_ZERO, 0, false },
		{ "tuning-qvalue-1", REGIONS_VALID, 0, QVALUE_VALID, 0, false },
		{ "tuning-qvalue-4096", REGIONS_VALID, 0, QVALUE_MAX, 0, false },
		{ "tuning-qvalue-4097", REGIONS_VALID, 0, QVALUE_ABOVE_MAX, 0, false },
		{ "tuning-qvalue-high-bits", REGIONS_VALID, 0, QVALUE_HIGH_BITS, 0x00ab007f,
		  false },
		{ "tuning-qvalue-low-zero", REGIONS_VALID, 0, QVALUE_LOW_ZERO, 0x00010000, false },
		{ "tuning-qvalue-raw", REGIONS_VALID, 0, QVALUE_RAW, 0xffffffff, true },
	};
	for (const variant &v : kVariants) {
		controls t = default_controls();
		t.region_size_mode = v.region_mode;
		t.region_size_param = v.region_param;
		t.qvalue_mode = v.qvalue_mode;
		t.qvalue_param = v.qvalue_param;
		if (v.guard)
			t.options = OPT_GUARD_PAGES;
		for (unsigned r = 0; r < kTuningRegions; r++) {
			t.step_bound[r][1] = static_cast<uint16_t>(100 * r);
			t.step_bound[r][0] = static_cast<uint16_t>(100 * r + 99);
		}
		write(v.name, valid_, t);
	}

	controls steps = default_controls();
	steps.step_bound[0][0] = steps.step_bound[0][1] = 400; /* no travel */
	write("tuning-steps-0", valid_, steps);
	steps.step_bound[0][0] = 1;
	steps.step_bound[0][1] = 0;
	steps.qvalue_mode = QVALUE_MAX;
	write("tuning-steps-1-qvalue-4096", valid_, steps);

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
		write(k.name, valid_, a);
	}
}

void corpus_writer::write_call_orders()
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
		write(o.name, valid_, c);
	}

	controls failing = default_controls();
	failing.failed_opens = 3;
	write("exports-fail", valid_, failing);
	failing.failed_opens = 1;
	set_calls(failing, { ENTRY_FORMAT, ENTRY_ITEMS, ENTRY_THIRD, ENTRY_ITEMS, ENTRY_THIRD });
	write("exports-fail-first", valid_, failing);
}

void corpus_writer::write_all()
{
	write_images();
	write_sizes();
	write_tunings();
	write_call_orders();
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
		return 2;
	}
	const fs::path out = argv[1];

	image awb_zero = rear_main_image();
	awb_zero.be16(rear_map::kAwbGbGr, 0); /* Gb/Gr 0 with the reciprocal form */
	seal(awb_zero, block_of(*family_named("rear_main").layout, "awb"));

	corpus_writer rear_main(out, family_named("rear_main"), rear_main_image());
	rear_main.write_all();
	rear_main.write("awb-gb-gr-zero", awb_zero, default_controls());
	image selector = rear_main_image();
	selector[rear_map::kAwbGbGrForm] = 1;
	seal(selector, block_of(*family_named("rear_main").layout, "awb"));
	rear_main.write("awb-selector-1", selector, default_controls());

	corpus_writer rear_aux(out, family_named("rear_aux"), rear_aux_image());
	rear_aux.write_all();
	/* Codes whose margins clamp: macro 1000 over infinity 200, and macro below infinity. */
	for (const auto &[name, macro, infinity] :
	     { std::tuple{ "af-clamped", 1000, 200 }, std::tuple{ "af-reversed", 100, 200 } }) {
		image img = rear_aux_image();
		img.be16(rear_map::kAfInfinity, static_cast<uint16_t>(infinity));
		img.be16(rear_map::kAfMacro, static_cast<uint16_t>(macro));
		seal(img, block_of(*family_named("rear_aux").layout, "af"));
		rear_aux.write(name, img, default_controls());
	}

	corpus_writer front(out, family_named("front"), front_image());
	front.write_all();
	image front_awb_zero = front_image();
	front_awb_zero.be16(front_map::kAwbGbGr, 0);
	seal(front_awb_zero, block_of(*family_named("front").layout, "awb"));
	front.write("awb-gb-gr-zero", front_awb_zero, default_controls());

	printf("seed corpus in %s: %u rear main, %u rear auxiliary, %u front inputs\n", out.c_str(),
	       rear_main.count(), rear_aux.count(), front.count());
	return 0;
}

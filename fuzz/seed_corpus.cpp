// SPDX-License-Identifier: Apache-2.0
/*
 * Writes the seed corpus of the fuzz targets, one folder per family:
 * valid EEPROM images built from the documented OTP offsets with correct
 * block checksums, blank, half-programmed and damaged variants, and
 * control trailers that vary the log level class, the buffer size, the
 * record, the actuator tuning and the order of the calls.
 *
 *   fuzz_seed_corpus <output folder>
 */
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz/families.h"
#include "fuzz/fuzz_input.h"
#include "tests/kit/otp_image.h"

namespace {

namespace fs = std::filesystem;
using namespace camfuzz;

struct block {
	const char *name;
	uint32_t flag;
	uint32_t first;
	uint32_t last;
	uint32_t checksum;
};

/* Blocks in OTP order, offsets as documented for each module. */
const std::vector<block> kRearMainBlocks = {
	{ "af", 66, 67, 81, 82 },	     { "awb", 86, 87, 101, 102 },
	{ "lsc", 130, 131, 1902, 1903 },     { "aec", 3682, 3683, 3694, 3695 },
	{ "pdaf", 3698, 3699, 4691, 4692 },  { "arcsoft", 4962, 4963, 7011, 7012 },
};

const std::vector<block> kRearAuxBlocks = {
	{ "af", 66, 67, 81, 82 },	    { "awb", 86, 87, 101, 102 },
	{ "lsc", 130, 131, 1902, 1903 },    { "pdaf", 3698, 3699, 4691, 4692 },
	{ "crosstalk", 4962, 4963, 5522, 5523 },
};

const std::vector<block> kFrontBlocks = {
	{ "module-info", 0, 1, 35, 36 },
	{ "awb", 66, 67, 81, 82 },
	{ "lsc", 110, 111, 1882, 1883 },
	{ "crosstalk", 1886, 1887, 2446, 2447 },
};

using image = camtest::OtpImage;

/* Flag 1 and the checksum byte of the block. */
void seal(image &img, const block &b)
{
	img.seal(b.flag, b.first, b.last, b.checksum);
}

/* A smooth bowl of gains, higher towards the corners, as a lens-shading grid looks. */
uint16_t shading_gain(unsigned point, unsigned channel)
{
	const int row = static_cast<int>(point / 17) - 6;
	const int column = static_cast<int>(point % 17) - 8;
	return static_cast<uint16_t>(1024 + 6 * (row * row + column * column) + 16 * channel);
}

void rear_identity_af_awb_lsc_pdaf(image &img)
{
	img[1] = 0x07;	/* module id */
	img[2] = 18;	/* 2018 */
	img[3] = 6;
	img[4] = 15;

	img.be16(68, 300);	/* infinity */
	img.be16(70, 600);	/* macro */
	img.be16(76, 310);	/* down */
	img.be16(78, 590);	/* up */
	img.be16(80, 280);	/* up-down */

	img[88] = 0;	/* store the reciprocal of Gb/Gr */
	img.be16(90, 0x0230);
	img.be16(92, 0x0260);
	img.be16(94, 0x0400);

	for (unsigned i = 0; i < 221; i++)
		for (unsigned ch = 0; ch < 4; ch++)
			img.be16(135 + 8 * i + 2 * ch, shading_gain(i, ch));

	img.be16(3700, 1);	/* version */
	img.be16(3702, 17);	/* map width */
	img.be16(3704, 13);	/* map height */
	for (unsigned i = 0; i < 221; i++) {
		img.be16(3706 + 2 * i, static_cast<uint16_t>(0x0200 + i));
		img.be16(4148 + 2 * i, static_cast<uint16_t>(0x8000 + i));
	}
	img.be16(4590, 0x0011);
	img.be16(4592, 0x0022);
	img.be16(4594, 0x0033);
	for (unsigned i = 0; i < 48; i++)
		img.be16(4596 + 2 * i, static_cast<uint16_t>(static_cast<int>(i) * 37 - 800));
}

image rear_main_image()
{
	image img(7158);
	rear_identity_af_awb_lsc_pdaf(img);
	img.be16(3684, 1024);	/* brightness ratio */
	img.be16(3686, 256);	/* master gain */
	img.be16(3688, 1200);	/* master line count */
	img.be16(3690, 300);	/* aux gain */
	img.be16(3692, 1100);	/* aux line count */
	for (unsigned i = 0; i < 2048; i++)
		img[4964 + i] = static_cast<uint8_t>(i);
	for (const block &b : kRearMainBlocks)
		seal(img, b);
	return img;
}

image rear_aux_image()
{
	image img(7158);
	rear_identity_af_awb_lsc_pdaf(img);
	for (unsigned i = 0; i < 560; i++)
		img[4963 + i] = static_cast<uint8_t>(i * 7 + 3);
	for (const block &b : kRearAuxBlocks)
		seal(img, b);
	return img;
}

image front_image()
{
	image img(6390);
	img[1] = 0x15;
	img[2] = 19;
	img[3] = 3;
	img[4] = 28;
	for (unsigned k = 5; k <= 35; k++)
		img[k] = static_cast<uint8_t>(k * 3);
	img.be16(70, 0x0200);	/* R/Gr 0.5 */
	img.be16(72, 0x0300);
	img.be16(74, 0x0410);
	for (unsigned i = 0; i < 221; i++)
		for (unsigned ch = 0; ch < 4; ch++)
			img.be16(115 + 8 * i + 2 * ch, shading_gain(i, ch));
	for (unsigned i = 0; i < 560; i++)
		img[1887 + i] = static_cast<uint8_t>(255 - i % 256);
	for (const block &b : kFrontBlocks)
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
	c.region_size_param = 0;	/* one region */
	c.step_bound[0][0] = 567;
	c.step_bound[0][1] = 0;
	c.qvalue_mode = QVALUE_TYPICAL;
	set_calls(c, { ENTRY_FORMAT, ENTRY_ITEMS, ENTRY_THIRD });
	return c;
}

class corpus_writer
{
public:
	corpus_writer(const fs::path &dir, const family &fam, const std::vector<block> &blocks,
		      image valid)
		: dir_(dir / fam.name), fam_(fam), blocks_(blocks), valid_(std::move(valid))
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
	const std::vector<block> &blocks_;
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
	half.fill(blocks_[blocks_.size() / 2].flag, fam_.read_size - 1, 0xff);
	write("half-programmed", half, default_controls());

	for (const block &b : blocks_) {
		for (uint8_t flag : { 0, 2, 0xff }) {
			image damaged = valid_;
			damaged[b.flag] = flag;
			write(std::string(b.name) + "-flag-" + std::to_string(flag), damaged,
			      default_controls());
		}
		image damaged = valid_;
		damaged[b.checksum] = static_cast<uint8_t>(damaged[b.checksum] + 1);
		write(std::string(b.name) + "-checksum-off-by-one", damaged, default_controls());
		image zero_checksum = valid_;
		zero_checksum[b.checksum] = 0;
		write(std::string(b.name) + "-checksum-zero", zero_checksum, default_controls());
	}
}

void corpus_writer::write_sizes()
{
	for (size_t k = 0; k < fam_.extents.size(); k++) {
		const std::string extent = std::to_string(fam_.extents[k]);
		controls c = default_controls();
		c.size_mode = SIZE_BELOW_EXTENT;
		c.size_param = static_cast<uint16_t>(k);	/* one byte short */
		write("size-below-" + extent, valid_, c);
		c.size_mode = SIZE_AT_EXTENT;
		write("size-at-" + extent, valid_, c);
		c.options = OPT_GUARD_PAGES;
		c.size_mode = SIZE_BELOW_EXTENT;
		c.size_param = static_cast<uint16_t>(0x200 | k);	/* three bytes short */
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
		{ "tuning-qvalue-high-bits", REGIONS_VALID, 0, QVALUE_HIGH_BITS, 0x00ab007f, false },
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
	steps.step_bound[0][0] = steps.step_bound[0][1] = 400;	/* no travel */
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
		{ "af-codes-none", 0xffff, 0xffff },	{ "af-codes-600-300", 600, 300 },
		{ "af-codes-500-50", 500, 50 },		{ "af-codes-macro-below", 100, 300 },
		{ "af-codes-wrap", 0, 65534 },		{ "af-codes-equal", 300, 300 },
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
		  { make_call(ENTRY_FORMAT, CALL_NULL_RECORD), make_call(ENTRY_ITEMS, CALL_NULL_RECORD),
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
	awb_zero.be16(94, 0);	/* Gb/Gr 0 with the reciprocal form */
	seal(awb_zero, kRearMainBlocks[1]);

	corpus_writer rear_main(out, kRearMain, kRearMainBlocks, rear_main_image());
	rear_main.write_all();
	rear_main.write("awb-gb-gr-zero", awb_zero, default_controls());
	image selector = rear_main_image();
	selector[88] = 1;
	seal(selector, kRearMainBlocks[1]);
	rear_main.write("awb-selector-1", selector, default_controls());

	corpus_writer rear_aux(out, kRearAux, kRearAuxBlocks, rear_aux_image());
	rear_aux.write_all();
	/* Codes whose margins clamp: macro 1000 over infinity 200, and macro below infinity. */
	for (const auto &[name, macro, infinity] :
	     { std::tuple{ "af-clamped", 1000, 200 }, std::tuple{ "af-reversed", 100, 200 } }) {
		image img = rear_aux_image();
		img.be16(68, static_cast<uint16_t>(infinity));
		img.be16(70, static_cast<uint16_t>(macro));
		seal(img, kRearAuxBlocks[0]);
		rear_aux.write(name, img, default_controls());
	}

	corpus_writer front(out, kFront, kFrontBlocks, front_image());
	front.write_all();
	image front_awb_zero = front_image();
	front_awb_zero.be16(74, 0);
	seal(front_awb_zero, kFrontBlocks[1]);
	front.write("awb-gb-gr-zero", front_awb_zero, default_controls());

	printf("seed corpus in %s: %u rear main, %u rear auxiliary, %u front inputs\n", out.c_str(),
	       rear_main.count(), rear_aux.count(), front.count());
	return 0;
}

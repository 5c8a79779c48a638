// SPDX-License-Identifier: Apache-2.0
/*
 * What the lot reads from a dump by the family's description: the
 * quantity names and units of every family, and a dump's statuses,
 * values, warnings and identity, against images written here at the
 * documented offsets (tests/kit/otp_image.h) with values chosen by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/modules.h"
#include "model/quantities.h"
#include "tests/kit/otp_image.h"

namespace {

using namespace camhost;

/* Each family's description, through a module of it (cmake/modules.cmake). */
const family_layout &rear_main_layout()
{
	return *find_module("quarv_imx486_ofilm_ii")->layout;
}
const family_layout &rear_aux_layout()
{
	return *find_module("quarv_imx376_ofilm_back_ii")->layout;
}
const family_layout &front_layout()
{
	return *find_module("quarv_imx376_ofilm_front_ii")->layout;
}

using namespace camhost;
using camtest::OtpImage;

std::string listed(const family_layout &layout)
{
	std::string text;
	for (const lot_quantity &q : lot_quantities(layout))
		text += q.name + " " + q.block + " " + q.unit + "\n";
	return text;
}

std::string shading(const char *channel)
{
	std::string text;
	for (const char *part :
	     { "centre", "top_left", "top_right", "bottom_left", "bottom_right" })
		text += std::string("lsc.") + channel + "." + part + " lsc gain\n";
	return text + "lsc." + channel + ".falloff lsc ratio\n";
}

TEST(LotQuantities, EveryFamilyListsItsNamesBlocksAndUnitsInOrder)
{
	const std::string awb =
		"awb.r_over_gr awb ratio\nawb.b_over_gr awb ratio\nawb.gb_over_gr awb ratio\n";
	const std::string af =
		"af.infinity af DAC code\naf.macro af DAC code\naf.range af DAC code\n";
	const std::string lsc = shading("r") + shading("gr") + shading("gb") + shading("b");
	std::string pdaf;
	for (const char *side : { "left", "right" })
		for (const char *s : { "min", "max", "centre" })
			pdaf += std::string("pdaf.") + side + "." + s + " pdaf gain\n";
	std::string aec;
	for (const char *a :
	     { "brightness_ratio", "master_gain", "master_linecount", "aux_gain", "aux_linecount" })
		aec += std::string("aec.") + a + " aec code\n";
	EXPECT_EQ(listed(rear_main_layout()), awb + af + lsc + pdaf + aec);
	EXPECT_EQ(listed(rear_aux_layout()), awb + af + lsc + pdaf);
	EXPECT_EQ(listed(front_layout()), awb + lsc);
}

TEST(LotQuantities, BlockStatusAndDetailFromTheFlagAndChecksums)
{
	const layout_block block = {
		.name = "awb", .bytes = { .flag = 86, .first = 87, .last = 101, .checksum = 102 }
	};
	struct status_case {
		block_state state;
		block_status status;
		const char *detail;
	};
	for (const status_case &c : {
		     status_case{ { 1, 0x12, 0x12 }, block_status::valid, "" },
		     status_case{ { 0, 0x12, 0x12 },
				  block_status::empty,
				  "awb: empty (flag 0x00 at byte 86, expected 0x01)" },
		     status_case{ { 0xff, 0x12, 0x12 },
				  block_status::bad_flag,
				  "awb: bad flag (flag 0xff at byte 86, expected 0x01)" },
		     status_case{ { 1, 0x12, 0x34 },
				  block_status::checksum_mismatch,
				  "awb: checksum mismatch (stored 0x12, expected 0x34)" },
	     }) {
		EXPECT_EQ(status_of(c.state), c.status) << c.detail;
		if (c.status != block_status::valid) {
			EXPECT_EQ(block_detail(block, c.state), c.detail);
		}
	}
	EXPECT_STREQ(block_status_name(block_status::checksum_mismatch), "checksum mismatch");
	EXPECT_STREQ(block_status_name(block_status::bad_flag), "bad flag");
}

struct screened_dump {
	std::vector<block_state> states;
	std::vector<double> values;
	std::vector<std::string> warnings;
	dump_identity identity;
};

screened_dump screen(const family_layout &layout, const OtpImage &image)
{
	const lot_screening screening(layout);
	screened_dump d;
	d.states.resize(layout.blocks.size());
	screening.read_states(image.bytes(), d.states);
	d.values.resize(screening.quantities().size());
	camhost::grid_summaries grids;
	camhost::read_grid_summaries(image.bytes(), layout, grids);
	screening.values(image.bytes(), d.states, grids, d.values);
	screening.warnings(image.bytes(), d.states, grids, d.warnings);
	d.identity = screening.identity(image.bytes(), d.states);
	return d;
}

/* NaN where a value is not expected; the others to the bit. */
void expect_values(const std::vector<double> &found, const std::vector<double> &expected)
{
	ASSERT_EQ(found.size(), expected.size());
	for (size_t i = 0; i < found.size(); i++) {
		if (std::isnan(expected[i]))
			EXPECT_TRUE(std::isnan(found[i])) << i << ": " << found[i];
		else
			EXPECT_EQ(found[i], expected[i]) << i;
	}
}

TEST(LotScreening, RearMainDumpFromItsBytes)
{
	OtpImage image(7158);
	/* Identity, bytes 1-4: module 7, 2019-06-15. */
	image[1] = 7, image[2] = 19, image[3] = 6, image[4] = 15;
	/* AF: infinity 300 above macro 250. */
	image.be16(68, 300), image.be16(70, 250);
	image.seal(66, 67, 81, 82);
	/* AWB x1024: R/Gr 0.5, B/Gr 4.5 (beyond the plausible 4.0), Gb/Gr 1.0. */
	image.be16(90, 512), image.be16(92, 4608), image.be16(94, 1024);
	image.seal(86, 87, 101, 102);
	/* LSC, 221 points of R, Gr, Gb, B from byte 135; centre point 110, corners 0, 16, 204, 220. */
	for (size_t i = 0; i < 221; i++)
		image.be16(135 + 8 * i, 100), image.be16(137 + 8 * i, 85);
	image.be16(135 + 8 * 110, 50);
	image.be16(135 + 8 * 0, 200), image.be16(135 + 8 * 16, 210);
	image.be16(135 + 8 * 204, 220), image.be16(135 + 8 * 220, 230);
	/* Gr: its minimum 80 at point 37 (row 2, column 3), above it the centre 90. */
	image.be16(137 + 8 * 37, 80), image.be16(137 + 8 * 110, 90);
	image.seal(130, 131, 1902, 1903);
	/* AEC (flag 3682) left empty. PDAF left map from 3706: 500, its minimum 400 at 37 and maximum 900 at 200; right from 4148: 600. */
	for (size_t i = 0; i < 221; i++)
		image.be16(3706 + 2 * i, 500), image.be16(4148 + 2 * i, 600);
	image.be16(3706 + 2 * 37, 400), image.be16(3706 + 2 * 200, 900);
	image.seal(3698, 3699, 4691, 4692);
	/* ArcSoft, flag 4962: set, with a checksum one off. */
	image.seal(4962, 4963, 7011, 7012);
	image[7012] = uint8_t(image[7012] + 1);

	const screened_dump d = screen(rear_main_layout(), image);
	std::vector<block_status> statuses;
	for (const block_state &s : d.states)
		statuses.push_back(status_of(s));
	EXPECT_EQ(statuses, (std::vector<block_status>{ block_status::valid, block_status::valid,
							block_status::valid, block_status::empty,
							block_status::valid,
							block_status::checksum_mismatch }));
	const double nan = std::nan("");
	expect_values(d.values, {
					/* awb */ 0.5,
					4.5,
					1.0,
					/* af: infinity, macro, macro - infinity */ 300,
					250,
					-50,
					/* lsc r: centre, corners, mean corner over centre */
					50,
					200,
					210,
					220,
					230,
					(200.0 + 210 + 220 + 230) / 4.0 / 50,
					/* lsc gr */ 90,
					85,
					85,
					85,
					85,
					(85.0 * 4) / 4.0 / 90,
					/* lsc gb and b: all 0, a falloff of 0 for a centre of 0 */
					0,
					0,
					0,
					0,
					0,
					0,
					0,
					0,
					0,
					0,
					0,
					0,
					/* pdaf left, right: min, max, centre */ 400,
					900,
					500,
					600,
					600,
					600,
					/* aec: empty */ nan,
					nan,
					nan,
					nan,
					nan,
				});
	EXPECT_EQ(d.warnings,
		  (std::vector<std::string>{
			  "af: macro code 250 is not above infinity code 300",
			  "awb: B/Gr 4.5000 is outside 0.2 to 4.0",
			  "lsc: lsc gr: centre 90 is not the grid's minimum 80 (row 2, column 3)",
		  }));
	EXPECT_EQ(d.identity.module_id, 7);
	EXPECT_EQ(d.identity.date, "2019-06-15");
	EXPECT_EQ(d.identity.text, "module 7, 2019-06-15");

	/* A block with its flag set and a wrong checksum keeps its warnings and loses its values. */
	image[82] = uint8_t(image[82] + 1);
	const screened_dump broken = screen(rear_main_layout(), image);
	EXPECT_EQ(status_of(broken.states[0]), block_status::checksum_mismatch);
	EXPECT_EQ(broken.warnings.at(0), "af: macro code 250 is not above infinity code 300");
	for (size_t q = 3; q < 6; q++)
		EXPECT_TRUE(std::isnan(broken.values[q])) << q;
}

TEST(LotScreening, FrontIdentityAndDateFromItsModuleInformationBlock)
{
	struct date_case {
		uint8_t year, month, day;
		const char *warning; /* "" for none */
	};
	for (const date_case &c : {
		     date_case{
			     20, 4, 31,
			     "module_info: manufacturing date 2020-04-31: day 31 is outside 1 to 30 for that month" },
		     date_case{ 20, 2, 29, "" },
		     date_case{
			     21, 2, 29,
			     "module_info: manufacturing date 2021-02-29: day 29 is outside 1 to 28 for that month" },
		     date_case{
			     19, 13, 1,
			     "module_info: manufacturing date 2019-13-01: month 13 is outside 1 to 12" },
		     date_case{
			     19, 0, 0,
			     "module_info: manufacturing date 2019-00-00: month 0 is outside 1 to 12" },
	     }) {
		/* Module information: flag 0, bytes 1-35, checksum 36; id, year - 2000, month, day, then 31 bytes. */
		OtpImage image(6390);
		image[1] = 3, image[2] = c.year, image[3] = c.month, image[4] = c.day;
		image.fill(5, 35, 0xab);
		image.seal(0, 1, 35, 36);
		const screened_dump d = screen(front_layout(), image);
		EXPECT_EQ(d.warnings, c.warning[0] ? std::vector<std::string>{ c.warning }
						   : std::vector<std::string>{});
		EXPECT_EQ(d.identity.module_id, 3);
		char date[16];
		snprintf(date, sizeof(date), "%04d-%02d-%02d", 2000 + c.year, c.month, c.day);
		std::string extra;
		for (int i = 0; i < 31; i++)
			extra += "ab";
		EXPECT_EQ(d.identity.text, std::string("module 3, ") + date + ", " + extra);
		EXPECT_EQ(d.identity.date, date);
	}
	/* An empty module information block: no identity, no warning. */
	OtpImage empty(6390);
	empty[1] = 3, empty[3] = 13;
	const screened_dump d = screen(front_layout(), empty);
	EXPECT_EQ(d.identity.module_id, -1);
	EXPECT_EQ(d.identity.text, "");
	EXPECT_EQ(d.identity.date, "");
	EXPECT_TRUE(d.warnings.empty());
}

} // namespace

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The two actuator driver tables as the host expects them, byte by byte:
 * little-endian words and names written at the offsets that
 * actuator/actuator_driver_table.h asserts, into
 * an image that is zero everywhere else.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace camtest {

class TableImage
{
public:
	explicit TableImage(size_t size) : bytes_(size, 0) {}

	const std::vector<uint8_t> &bytes() const { return bytes_; }
	size_t size() const { return bytes_.size(); }

	void u16(size_t offset, uint16_t value)
	{
		bytes_.at(offset) = static_cast<uint8_t>(value);
		bytes_.at(offset + 1) = static_cast<uint8_t>(value >> 8);
	}

	void u32(size_t offset, uint32_t value)
	{
		for (unsigned i = 0; i < 4; i++)
			bytes_.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
	}

	/* Consecutive uint32 words from offset on. */
	void words(size_t offset, std::initializer_list<uint32_t> values)
	{
		for (uint32_t value : values) {
			u32(offset, value);
			offset += 4;
		}
	}

	/* The name's characters; the NUL and the padding stay zero. */
	void name(size_t offset, const char *text)
	{
		for (size_t i = 0; text[i]; i++)
			bytes_.at(offset + i) = static_cast<uint8_t>(text[i]);
	}

private:
	std::vector<uint8_t> bytes_;
};

/* FP5510A, 64-byte names, 7180 bytes. */
inline TableImage fp5510a_image()
{
	TableImage t(7180);
	t.name(0, "abico");
	t.name(64, "quarv_ov16885_fp5510a");
	t.u32(128, 0x18);		     /* bus_address */
	t.u32(132, 1);			     /* option_a */
	t.u32(136, 1);			     /* option_b */
	t.u32(140, 1);			     /* option_c */
	t.u32(144, 0);			     /* option_d */
	t.u32(148, 10);			     /* option_e */
	t.u32(152, 1);			     /* drive_rule_count */
	t.words(156, { 1, 0xf, 0xffff, 4 }); /* rule_a .. rule_d */
	t.u32(348, 4);			     /* init_count */
	t.words(352, { 0xec, 1, 0xa3, 1, 0, 0 });
	t.words(376, { 0xa1, 1, 0x15, 1, 0, 0 });
	t.words(400, { 0xf2, 1, 0x30, 1, 0, 0 });
	t.words(424, { 0xdc, 1, 0x51, 1, 0, 0 });

	t.u16(6120, 2); /* threshold_count, list 0 */
	t.u16(6122, 3); /* threshold_count, list 1 */
	t.u16(6124, 36);
	t.u16(6126, 460);
	t.u16(6140, 72);
	t.u16(6142, 198);
	t.u16(6144, 460);
	t.u16(6156, 136); /* initial_code */
	t.u16(6158, 1);	  /* region_size */
	t.u16(6160, 460); /* region 0 step_bound[0] */
	t.u16(6162, 0);	  /* region 0 step_bound[1] */
	t.u16(6164, 1);	  /* region 0 code_per_step */
	t.u32(6168, 128); /* region 0 qvalue */

	t.words(6220, { 0x1ff, 7000, 7 });
	t.words(6280, { 0x1ff, 4500, 9 });
	t.words(6700, { 0x1ff, 4500, 7 });
	t.words(6760, { 0x1ff, 12000, 14 });
	t.words(6820, { 0x1ff, 15000, 4 });
	return t;
}

/* DW9763, 70-byte names, 7192 bytes. */
inline TableImage dw9763_image()
{
	TableImage t(7192);
	t.name(0, "dongwoon");
	t.name(70, "quarv_imx376_ofilm_back_ii_dw9763");
	t.u32(140, 0x18);	      /* bus_address */
	t.u32(144, 0);		      /* option_a */
	t.u32(148, 2);		      /* option_b */
	t.u32(152, 1);		      /* option_c */
	t.u32(156, 0);		      /* option_d */
	t.u32(160, 10);		      /* option_e */
	t.u32(164, 1);		      /* drive_rule_count */
	t.words(168, { 1, 0, 3, 0 }); /* rule_a .. rule_d */
	t.u32(360, 4);		      /* init_count */
	t.words(364, { 0x02, 1, 0x02, 1, 0, 0 });
	t.words(388, { 0x02, 1, 0x02, 1, 0, 0 });
	t.words(412, { 0x06, 1, 0x61, 1, 0, 0 });
	t.words(436, { 0x07, 1, 0x2c, 1, 0, 0 });

	t.u16(6132, 1); /* threshold_count, list 0 */
	t.u16(6134, 1); /* threshold_count, list 1 */
	t.u16(6136, 567);
	t.u16(6152, 567);
	t.u16(6168, 222); /* initial_code */
	t.u16(6170, 1);	  /* region_size */
	t.u16(6172, 567); /* region 0 step_bound[0] */
	t.u16(6174, 0);	  /* region 0 step_bound[1] */
	t.u16(6176, 1);	  /* region 0 code_per_step */
	t.u32(6180, 128); /* region 0 qvalue */

	t.words(6232, { 0x3ff, 10000, 0x400 });
	t.words(6712, { 0x3ff, 10000, 0x400 });
	return t;
}

} // namespace camtest

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What one fuzz input chooses besides the OTP bytes, and where those
 * choices sit in it. The controls are read from the end of the input with
 * FuzzedDataProvider's integral reads (one byte per uint8_t, the most
 * significant byte of wider values first); the OTP bytes are whatever
 * remains at the front. The seed generator writes its controls through the
 * same visit function, so the two sides cannot drift apart.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camfuzz {

inline constexpr unsigned kMaxCalls = 8;
/* Room in region_params. */
inline constexpr unsigned kTuningRegions = 5;
/* Largest OTP buffer an input may ask for. */
inline constexpr uint32_t kMaxRawSize = 16384;
/* Input bytes short of raw_size read as an unprogrammed EEPROM does. */
inline constexpr uint8_t kBlankByte = 0xff;

/* How raw_size is chosen; size_param refines it. */
enum size_mode : uint8_t {
	SIZE_CONTENT, /* as many bytes as the input carries */
	SIZE_ZERO,
	SIZE_TINY,	   /* 1 to 16 */
	SIZE_BELOW_EXTENT, /* 1 to 3 bytes short of a block's extent */
	SIZE_AT_EXTENT,	   /* exactly a block's extent */
	SIZE_FULL_READ,	   /* what the descriptor has the host read */
	SIZE_BEYOND_READ,  /* more than that */
	SIZE_ANY,	   /* 0 to kMaxRawSize */
	SIZE_MODES,
};

enum option_bit : uint8_t {
	OPT_NULL_RAW_DATA = 1 << 0,
	OPT_NULL_ACTUATOR = 1 << 1,
	/* Buffer and actuator record end at an inaccessible page instead of in the heap. */
	OPT_GUARD_PAGES = 1 << 2,
	/* af_calib starts from af_codes instead of the record's fill pattern. */
	OPT_AF_CODES = 1 << 3,
};

enum region_size_mode : uint8_t {
	REGIONS_ZERO,
	REGIONS_VALID,	    /* 1 to 5 */
	REGIONS_ABOVE_ROOM, /* 6 to 64 */
	REGIONS_RAW,	    /* any 16-bit value */
	REGION_SIZE_MODES,
};

enum qvalue_mode : uint8_t {
	QVALUE_ZERO,
	QVALUE_VALID,	  /* 1 to 4096 */
	QVALUE_MAX,	  /* 4096 */
	QVALUE_ABOVE_MAX, /* 4097 to 65535 */
	QVALUE_RAW,	  /* any 32-bit value */
	QVALUE_HIGH_BITS, /* a valid low half under non-zero high bits */
	QVALUE_LOW_ZERO,  /* zero low half under non-zero high bits */
	QVALUE_TYPICAL,	  /* 128 */
	QVALUE_MODES,
};

/*
 * One call: the entry point in the low bits (format, items, then slot 2
 * or the front's lens-shading formatter), and two modifiers.
 */
enum call_bit : uint8_t {
	CALL_TOGGLE_RAW_DATA = 1 << 6, /* swap raw_data between NULL and the buffer first */
	CALL_NULL_RECORD = 1 << 7,     /* pass a NULL record */
};
inline constexpr uint8_t kCallEntryMask = 0x3f;

enum entry_kind : uint8_t {
	ENTRY_FORMAT,
	ENTRY_ITEMS,
	ENTRY_THIRD, /* rear: AF adjustment (slot 2); front: format_lensshading */
	ENTRY_KINDS,
};

constexpr entry_kind call_entry(uint8_t call)
{
	return static_cast<entry_kind>((call & kCallEntryMask) % ENTRY_KINDS);
}

constexpr uint8_t make_call(entry_kind entry, uint8_t modifiers = 0)
{
	return static_cast<uint8_t>(entry | modifiers);
}

struct controls {
	uint8_t log_class;
	uint8_t size_mode;
	uint16_t size_param;
	uint8_t options;
	uint8_t pattern;      /* where the record's fill pattern starts */
	uint8_t failed_opens; /* the first (value % 4) vendor file opens fail */
	uint16_t af_codes[3]; /* macro_dac, infinity_dac, starting_dac */
	uint16_t initial_code;
	uint16_t code_per_step;
	uint8_t region_size_mode;
	uint16_t region_size_param;
	uint16_t step_bound[kTuningRegions][2];
	uint8_t qvalue_mode;
	uint32_t qvalue_param;
	uint8_t call_count; /* 1 + value % kMaxCalls calls */
	uint8_t calls[kMaxCalls];
};

constexpr unsigned calls_in(const controls &c)
{
	return 1 + c.call_count % kMaxCalls;
}

/* Visits every control in input order; io(v) reads or writes the unsigned integer v. */
template <typename Io> void visit(Io &io, controls &c)
{
	io(c.log_class);
	io(c.size_mode);
	io(c.size_param);
	io(c.options);
	io(c.pattern);
	io(c.failed_opens);
	for (uint16_t &code : c.af_codes)
		io(code);
	io(c.initial_code);
	io(c.code_per_step);
	io(c.region_size_mode);
	io(c.region_size_param);
	for (auto &bounds : c.step_bound) {
		io(bounds[0]);
		io(bounds[1]);
	}
	io(c.qvalue_mode);
	io(c.qvalue_param);
	io(c.call_count);
	for (unsigned i = 0; i < calls_in(c); i++)
		io(c.calls[i]);
}

/* The generator's side: the bytes that a reader from the end takes back in visit order. */
class control_writer
{
public:
	/* Most significant byte first, as FuzzedDataProvider's integral reads take them. */
	template <typename T> void operator()(const T &v)
	{
		for (int shift = 8 * static_cast<int>(sizeof(T) - 1); shift >= 0; shift -= 8)
			order_.push_back(static_cast<uint8_t>(v >> shift));
	}

	/* To append after the OTP bytes: the first control read is the last byte. */
	std::vector<uint8_t> trailer() const { return { order_.rbegin(), order_.rend() }; }

private:
	std::vector<uint8_t> order_;
};

} // namespace camfuzz

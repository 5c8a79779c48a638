// SPDX-License-Identifier: Apache-2.0
/*
 * A front library that misbehaves on command, for the tests of camhost lot
 * --with-library: built from the front sources with this descriptor in
 * place of front/descriptor.cpp, under the module's own file name in a
 * folder of its own (tests/front/CMakeLists.txt). Byte 6000 of a dump,
 * past everything the front library reads (front/otp_map.h), is the
 * command: 'L' makes the format entry loop for ever, 'S' makes it write
 * to an unmapped address (SIGSEGV), 'C' makes it count its calls in a
 * static of .bss and one of .data and, from its second call in the
 * process on, report a white balance ratio 1 higher than the real entry;
 * any other value runs the real entry.
 */
#include "front/front.h"
#include "front/layout.h"

namespace {

constexpr uint32_t kCommandByte = 6000;
constexpr uint8_t kLoop = 'L';
constexpr uint8_t kCrash = 'S';
constexpr uint8_t kCount = 'C';

/* Calls with 'C' so far, and still to come before the first one is over. */
uint32_t g_counted_calls;
uint32_t g_first_call_left = 1;

/* True from the second 'C' call on; each static on its own shows it. */
bool called_before()
{
	const bool again = g_counted_calls != 0 || g_first_call_left != 1;
	g_counted_calls++;
	g_first_call_left--;
	return again;
}
/* Never mapped: the first page of the address space. */
constexpr uintptr_t kUnmapped = 16;

void misbehaving_format(eeprom_ctrl_t *ctrl)
{
	const uint8_t command = ctrl && ctrl->raw_data && ctrl->raw_size > kCommandByte
					? ctrl->raw_data[kCommandByte]
					: 0;
	if (command == kLoop) {
		volatile uint32_t spin = 0;
		for (;;)
			spin = spin + 1;
	}
	if (command == kCrash) {
		/* Read back at run time, so that the compiler sees no constant address to warn about. */
		volatile uintptr_t address = kUnmapped;
		*reinterpret_cast<volatile uint8_t *>(address) = 0;
	}
	EEPROM_FN(_eeprom_format_calibration_data)(ctrl);
	if (command == kCount && called_before())
		ctrl->wb_calib.r_over_gr[0] += 1.0f;
}

constexpr eeprom_lib_desc_t kDescriptor = make_eeprom_lib_desc(
	kFrontAccess, EEPROM_FN(_eeprom_get_calibration_items), misbehaving_format, nullptr);

} // namespace

const eeprom_lib_desc_t *EEPROM_FN(_eeprom_open_lib)(void)
{
	return &kDescriptor;
}

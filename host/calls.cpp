// SPDX-License-Identifier: Apache-2.0
#include "host/calls.h"

#include <cstring>
#include <type_traits>

namespace sensor_host {

std::unique_ptr<eeprom_ctrl_t> make_record(const std::vector<uint8_t> &otp,
					   actuator_driver_table_t *actuator)
{
	std::unique_ptr<eeprom_ctrl_t> ctrl(new eeprom_ctrl_t);
	reset_record(*ctrl, otp, actuator);
	return ctrl;
}

void reset_record(eeprom_ctrl_t &ctrl, const std::vector<uint8_t> &otp,
		  actuator_driver_table_t *actuator)
{
	/* A C record of plain members: zero bytes are its zero value, padding included. */
	static_assert(std::is_trivially_copyable_v<eeprom_ctrl_t>);
	memset(&ctrl, 0, sizeof(ctrl));
	hand_over(ctrl, otp, actuator);
}

void hand_over(eeprom_ctrl_t &ctrl, const std::vector<uint8_t> &otp,
	       actuator_driver_table_t *actuator)
{
	ctrl.raw_data = otp.data();
	ctrl.raw_size = static_cast<uint32_t>(otp.size());
	ctrl.actuator_tuning = actuator;
}

call_result call_entries(const eeprom_lib_desc_t &desc, eeprom_ctrl_t *ctrl)
{
	desc.format_calibration_data(ctrl);
	desc.get_calibration_items(ctrl);
	if (!desc.autofocus_calibration)
		return { false, 1 };
	return { true, desc.autofocus_calibration(ctrl) };
}

} // namespace sensor_host

// SPDX-License-Identifier: Apache-2.0
#include "host/calls.h"

namespace sensor_host {

std::unique_ptr<eeprom_ctrl_t> make_record(const std::vector<uint8_t> &otp,
					   actuator_driver_table_t *actuator)
{
	auto ctrl = std::make_unique<eeprom_ctrl_t>();
	ctrl->raw_data = otp.data();
	ctrl->raw_size = static_cast<uint32_t>(otp.size());
	ctrl->actuator_tuning = actuator;
	return ctrl;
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

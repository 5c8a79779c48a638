/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The order in which the host calls an EEPROM library's entry points on
 * one control record: format the OTP buffer, ask for the calibration
 * items, then, where the descriptor has one, the AF adjustment of the
 * actuator record (slot 2, not exported).
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "actuator/actuator_driver_table.h"
#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"

namespace sensor_host {

/*
 * A control record as the host hands it over: zeros but for the OTP
 * buffer and the actuator record (nullptr: none), which must outlive it.
 */
std::unique_ptr<eeprom_ctrl_t> make_record(const std::vector<uint8_t> &otp,
					   actuator_driver_table_t *actuator);
/* The same in a record of the caller's: one that runs dump after dump allocates it once. */
void reset_record(eeprom_ctrl_t &ctrl, const std::vector<uint8_t> &otp,
		  actuator_driver_table_t *actuator);
/* Only the members the host fills in, on a record that is zeros elsewhere. */
void hand_over(eeprom_ctrl_t &ctrl, const std::vector<uint8_t> &otp,
	       actuator_driver_table_t *actuator);

struct call_result {
	bool adjusted;	/* the descriptor had an AF adjustment */
	int adjustment; /* what it returned; 1 when there was none */
};

call_result call_entries(const eeprom_lib_desc_t &desc, eeprom_ctrl_t *ctrl);

} // namespace sensor_host

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A production lot made up for screening: N dumps of one module scattered
 * around its sample calibration, with a chosen share of planted faults,
 * and a manifest saying exactly which file carries which fault.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/modules.h"

namespace camhost {

struct lot_plan {
	unsigned count = 0;
	uint64_t seed = 0;
	double faults = 0.02; /* share of dumps that carry one planted fault */
	bool force = false;   /* replace what dir holds; without it a non-empty dir is refused */
};

/*
 * Writes <module>_NNNNN.bin files into a folder beside dir and, once they
 * are all written and announce has taken the manifest (every file, and
 * each planted fault with its file), puts that folder in dir's place, so
 * that a failed or interrupted run leaves dir as it was. The manifest is
 * not written into dir, so that the folder holds dumps only. Throws
 * input_error on bad input, and passes on what announce throws.
 */
void write_lot(const module_desc &module, const lot_plan &plan, const std::string &dir,
	       const std::function<void(const nlohmann::json &)> &announce);

} // namespace camhost

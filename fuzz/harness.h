/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The fuzz harness of one EEPROM library family: it loads the family's
 * plug-in once per log level class, lets every input choose the OTP bytes,
 * the buffer size, the records and the order of the calls, and checks
 * after every call what the plug-in wrote, logged, allocated and exported
 * (docs/fuzzing.md). A violation is reported on stderr and ends the
 * process with abort().
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/families.h"

namespace camfuzz {

/*
 * Loads the plug-in copies and points "/data/vendor/camera/" at a scratch
 * folder, for LLVMFuzzerInitialize; the harness defines LLVMFuzzerTestOneInput.
 */
int initialize(const family &fam, int *argc, char ***argv);

} // namespace camfuzz

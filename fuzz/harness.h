/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The fuzz harness of one EEPROM library family. It loads the family's
 * plug-in by file name, as the camera host does, once per log level class
 * (each class is a copy of the library in its own folder, so each keeps
 * its own cached level and validity flags), then lets every input choose
 * the OTP bytes, the buffer size, the record and actuator tuning, and the
 * order of the calls. Besides the sanitizers it checks after every call
 * that the plug-in wrote only what that entry point may write, left the
 * buffer, its descriptor and the unlisted bytes alone, allocated nothing
 * of its own, reported whole 0/1 flags and wrote only its own side file.
 * A violation is reported on stderr and ends the process with abort().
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

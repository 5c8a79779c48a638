// SPDX-License-Identifier: Apache-2.0
/*
 * libFuzzer target for one library family of the registry, the one
 * fuzz/CMakeLists.txt names in CAMFUZZ_FAMILY; see fuzz/harness.h.
 */
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	return camfuzz::initialize(camfuzz::family_named(CAMFUZZ_FAMILY), argc, argv);
}

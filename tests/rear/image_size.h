/* SPDX-License-Identifier: Apache-2.0 */
/* The bytes a rear module's read map asks for: both rear families. */
#pragma once

#include <cstddef>

namespace camtest {

inline constexpr size_t kRearImageBytes = 7158;

} // namespace camtest

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * How the fuzz harness reports a finding: a "==camcal-fuzz==" line with
 * the reason and the call it happened in, then abort(), which libFuzzer
 * takes for a crash and saves the input.
 */
#pragma once

namespace camfuzz {

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char *fmt, ...);

} // namespace camfuzz

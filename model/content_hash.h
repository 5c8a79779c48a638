/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The content hash of a dump: 64-bit FNV-1a over every byte of the file
 * (offset basis 0xcbf29ce484222325, prime 0x100000001b3). Not a defence
 * against forgery; it tells copies apart from fresh reads, and it is
 * small enough to recompute anywhere.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace camhost {

inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ull;

/* h: the hash of the bytes before these, to hash several stretches as one. */
constexpr uint64_t content_hash(std::span<const uint8_t> bytes, uint64_t h = kFnvOffsetBasis)
{
	for (uint8_t b : bytes)
		h = (h ^ b) * kFnvPrime;
	return h;
}

inline std::string hash_text(uint64_t hash)
{
	char text[17];
	snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
	return text;
}

static_assert(content_hash(std::span<const uint8_t>()) == kFnvOffsetBasis);

} // namespace camhost

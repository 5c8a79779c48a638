/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Our system-property stand-in: property_get reads an in-process store
 * that tests and the bench host fill, and counts its reads.
 */
#pragma once

#include <cstddef>

extern "C" {

inline constexpr size_t kPropertyValueBytes = 92; /* 91 characters and a NUL */
inline constexpr size_t kPropertyKeyBytes = 92;
inline constexpr size_t kPropertyStoreRoom = 64;

__attribute__((visibility("default"))) int property_get(const char *key, char *value,
							const char *default_value);

/* 0 on success, -1 when the key is too long or the store is full. Longer values are cut. */
__attribute__((visibility("default"))) int property_store_set(const char *key, const char *value);
__attribute__((visibility("default"))) void property_store_clear(void);
/* Calls of property_get since the last clear. */
__attribute__((visibility("default"))) unsigned property_store_reads(void);
}

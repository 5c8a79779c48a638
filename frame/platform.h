/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The few platform functions the EEPROM libraries call, declared here
 * with the platform's signatures (platform/ holds the stand-ins): the Android log, system properties,
 * and (through <cstdio>) the C library's buffered files.
 */
#pragma once

extern "C" {
int __android_log_print(int prio, const char *tag, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));
int property_get(const char *key, char *value, const char *default_value);
}

inline constexpr int kAndroidLogDebug = 3;
inline constexpr int kAndroidLogError = 6;

/* The platform's maximum property value length, NUL included. */
inline constexpr unsigned kPropertyValueBytes = 92;

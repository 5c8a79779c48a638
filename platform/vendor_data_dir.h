/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The EEPROM libraries write their side files under "/data/vendor/camera/"
 * with the C library's fopen. A process that links this object provides
 * its own fopen in front of the C library's: paths under that folder are
 * mapped into a folder the process chooses, so tests and the bench host
 * never touch the real /data while the libraries' code and paths stay as
 * they ship. With no folder chosen, opening such a path fails with ENOENT.
 */
#pragma once

#include <cstddef>

inline constexpr char kVendorCameraDir[] = "/data/vendor/camera/";
inline constexpr size_t kVendorDataPathMax = 4096;
inline constexpr size_t kVendorDataEventsRoom = 64;

struct vendor_data_open {
	char requested[256]; /* the path the library asked for */
	char mapped[kVendorDataPathMax];
	char mode[8];
	bool opened;
};

/*
 * Folder that stands for "/data/vendor/camera/"; nullptr, an empty path or
 * one too long to keep refuse such opens.
 */
void vendor_data_dir_set(const char *dir);
const char *vendor_data_dir(void);

/* Opens of paths under "/data/vendor/camera/" since the last clear. */
size_t vendor_data_open_count(void);
const vendor_data_open *vendor_data_open_at(size_t index);
void vendor_data_clear_opens(void);

/* Makes the next n opens of vendor paths fail as if the folder were missing. */
void vendor_data_fail_next_opens(unsigned n);

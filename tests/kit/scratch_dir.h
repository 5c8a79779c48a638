/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A scratch folder that stands for "/data/vendor/camera/" while it lives.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/export_dir.h"

namespace camtest {

class VendorDataDir
{
public:
	VendorDataDir();
	~VendorDataDir();

	const std::string &path() const { return dir_.path(); }
	std::string file(const std::string &name) const { return dir_.file(name); }
	bool exists(const std::string &name) const;
	std::vector<uint8_t> read(const std::string &name) const;
	void write(const std::string &name, const std::vector<uint8_t> &bytes) const;
	/* Point the vendor folder at a path that does not exist. */
	void make_missing();

private:
	sensor_host::scratch_export_dir dir_;
};

} // namespace camtest

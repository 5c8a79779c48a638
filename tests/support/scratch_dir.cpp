// SPDX-License-Identifier: Apache-2.0
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/vendor_data_dir.h"

namespace camtest {

// Sends the library's vendor data to a new temporary directory for as long as the object lives,
// then restores the default setting and deletes the directory. The setting is shared by the
// process, so two live objects would override each other.
VendorDataDir::VendorDataDir()
{
	std::string pattern = (std::filesystem::temp_directory_path() / "camcal-vendor-XXXXXX").string();
	// mkdtemp replaces the XXXXXX in place, so the path is copied only afterwards.
	if (!mkdtemp(pattern.data()))
		abort();
	path_ = pattern;
	vendor_data_dir_set(path_.c_str());
	vendor_data_clear_opens();
}

VendorDataDir::~VendorDataDir()
{
	vendor_data_dir_set(nullptr);
	vendor_data_fail_next_opens(0);
	std::error_code ignored;
	std::filesystem::remove_all(path_, ignored);
}

bool VendorDataDir::exists(const std::string &name) const
{
	return std::filesystem::exists(file(name));
}

std::vector<uint8_t> VendorDataDir::read(const std::string &name) const
{
	std::ifstream in(file(name), std::ios::binary);
	// A file that cannot be opened gives an empty vector.
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void VendorDataDir::write(const std::string &name, const std::vector<uint8_t> &bytes) const
{
	std::ofstream out(file(name), std::ios::binary);
	out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

void VendorDataDir::make_missing()
{
	// This subdirectory is not created, so opening a file in it fails.
	vendor_data_dir_set((path_ + "/missing").c_str());
}

} // namespace camtest

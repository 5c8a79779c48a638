// SPDX-License-Identifier: Apache-2.0
#include "tests/kit/scratch_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/vendor_data_dir.h"

namespace camtest {

VendorDataDir::VendorDataDir()
	: dir_(std::filesystem::temp_directory_path().string(), "camcal-vendor")
{}

/* A test that made opens fail leaves the next test none. */
VendorDataDir::~VendorDataDir()
{
	vendor_data_fail_next_opens(0);
}

bool VendorDataDir::exists(const std::string &name) const
{
	return std::filesystem::exists(file(name));
}

// A file that cannot be opened gives an empty vector, the same as an empty file; exists() tells
// the two apart.
std::vector<uint8_t> VendorDataDir::read(const std::string &name) const
{
	std::ifstream in(file(name), std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void VendorDataDir::write(const std::string &name, const std::vector<uint8_t> &bytes) const
{
	// Opening this way truncates, so a longer earlier file leaves no tail behind the new bytes.
	std::ofstream out(file(name), std::ios::binary);
	out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

void VendorDataDir::make_missing()
{
	// Only the platform's setting moves; file(), exists() and read() still use the scratch folder.
	vendor_data_dir_set(file("missing").c_str());
}

} // namespace camtest

// SPDX-License-Identifier: Apache-2.0
#include "host/export_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/host_error.h"
#include "platform/vendor_data_dir.h"

namespace sensor_host {

// Ties the vendor folder mapping to a scratch folder's lifetime: the folder is made before the
// mapping points at it, and the mapping is cleared before the folder goes. An earlier mapping is
// not restored, so two such objects must not overlap.
void redirect_exports(const std::string &dir)
{
	vendor_data_dir_set(dir.empty() ? nullptr : dir.c_str());
	vendor_data_clear_opens();
}

std::string make_scratch_dir(const std::string &base, const std::string &prefix)
{
	std::string pattern = base + "/" + prefix + "-XXXXXX";
	// mkdtemp overwrites the X's in place, so pattern then holds the real path.
	if (!mkdtemp(pattern.data()))
		throw host_error("cannot create a scratch folder in " + base + ": " +
				 strerror(errno));
	return pattern;
}

scratch_export_dir::scratch_export_dir(const std::string &base, const std::string &prefix)
	: path_(make_scratch_dir(base, prefix))
{
	redirect_exports(path_);
}

scratch_export_dir::~scratch_export_dir()
{
	vendor_data_dir_set(nullptr);
	// With an error_code, remove_all reports a failed removal there; an exception leaving a
	// destructor would end the process.
	std::error_code ignored;
	std::filesystem::remove_all(path_, ignored);
}

} // namespace sensor_host

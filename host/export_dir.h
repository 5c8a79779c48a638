/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Where the plug-ins' side files go. They write under
 * "/data/vendor/camera/"; the platform's vendor folder mapping
 * (platform/vendor_data_dir.h) sends those paths to a folder of the
 * process's choosing.
 */
#pragma once

#include <string>

namespace sensor_host {

/* Sends "/data/vendor/camera/" to dir (empty: refuse such opens) and forgets earlier opens. */
void redirect_exports(const std::string &dir);

/* A fresh folder <base>/<prefix>-XXXXXX; throws host_error when it cannot be made. */
std::string make_scratch_dir(const std::string &base, const std::string &prefix);

/*
 * A scratch folder that stands for "/data/vendor/camera/" while it lives;
 * afterwards such opens are refused again and the folder is removed.
 */
class scratch_export_dir
{
public:
	explicit scratch_export_dir(const std::string &base, const std::string &prefix);
	~scratch_export_dir();
	scratch_export_dir(const scratch_export_dir &) = delete;
	scratch_export_dir &operator=(const scratch_export_dir &) = delete;

	const std::string &path() const { return path_; }
	std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
	std::string path_;
};

} // namespace sensor_host

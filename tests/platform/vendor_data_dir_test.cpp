// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/vendor_data_dir.h"
#include "tests/kit/scratch_dir.h"

using namespace camtest;

namespace {

// Opens files for writing under /data/vendor/camera and checks which opens the folder mapping lets
// through; a successful open creates the file, which dir.exists then finds.
bool opens(const char *path)
{
	FILE *file = fopen(path, "wb");
	if (file)
		fclose(file);
	return file != nullptr;
}

} // namespace

TEST(VendorDataDir, MapsOnlyPathsThatStayInsideTheFolder)
{
	VendorDataDir dir;
	EXPECT_TRUE(opens("/data/vendor/camera/inside.bin"));
	EXPECT_TRUE(dir.exists("inside.bin"));
	for (const char *path : { "/data/vendor/camera/../escape.bin",
				  "/data/vendor/camera/a//b.bin", "/data/vendor/camera/" })
		EXPECT_FALSE(opens(path)) << path;
}

TEST(VendorDataDir, EmptyOrOverlongFolderRefusesOpens)
{
	// A folder name of exactly kVendorDataPathMax characters is already too long.
	const std::string overlong(kVendorDataPathMax, 'd');
	for (const char *folder : { "", overlong.c_str() }) {
		vendor_data_dir_set(folder);
		EXPECT_EQ(vendor_data_dir(), nullptr);
		EXPECT_FALSE(opens("/data/vendor/camera/file.bin"));
	}
	// The folder outlives the test, so the overlong one must not stay set for later tests.
	vendor_data_dir_set(nullptr);
}

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Test base for the EEPROM libraries, parametrised by module name: every
 * load() gives a freshly loaded library, with an empty log and the debug
 * properties it is to resolve its log level from.
 */
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/kit/log.h"
#include "tests/kit/plugin.h"

namespace camtest {

class EepromLibraryTest : public ::testing::TestWithParam<const char *>
{
protected:
	void SetUp() override { reset_platform(); }

	EepromLibrary &load(const std::string &global = "", const std::string &sensor = "")
	{
		lib_.reset();
		log_clear();
		set_debug_properties(global, sensor);
		lib_ = std::make_unique<EepromLibrary>(GetParam());
		if (!lib_->loaded())
			ADD_FAILURE() << lib_->error();
		return *lib_;
	}
	/* <module><suffix>: the name a function of the library prints. */
	std::string fn(const std::string &suffix) const { return std::string(GetParam()) + suffix; }

	std::unique_ptr<EepromLibrary> lib_;
};

/* Test names that end in the module name. */
inline std::string module_param_name(const ::testing::TestParamInfo<const char *> &info)
{
	return info.param;
}

} // namespace camtest

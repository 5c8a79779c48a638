/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The modules as their documentation gives them, written out for the
 * camhost tests: image size, OTP blocks, the export file, the power steps,
 * one set per family. Which modules there are comes from the registry
 * (cmake/modules.cmake), so that a new supplier is tested as the others.
 */
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "module_registry.h"

namespace camtest {

enum class Kind { rear_main, rear_aux, front };

struct Block {
	const char *name;
	size_t flag, first, last, checksum;
};

struct ExportFile {
	const char *name;
	size_t first; /* OTP bytes first..first + size - 1 are the file */
	size_t size;
};

struct ModuleFacts {
	const char *name;
	Kind kind;
	size_t image_bytes;
	std::vector<Block> blocks;
	ExportFile export_file;
	std::vector<std::string> power_up;
	std::vector<std::string> power_down;
};

// clang-format off
inline const std::vector<Block> kRearMainBlocks = {
	{ "af", 66, 67, 81, 82 },
	{ "awb", 86, 87, 101, 102 },
	{ "lsc", 130, 131, 1902, 1903 },
	{ "aec", 3682, 3683, 3694, 3695 },
	{ "pdaf", 3698, 3699, 4691, 4692 },
	{ "arcsoft", 4962, 4963, 7011, 7012 },
};
// clang-format on
inline const std::vector<Block> kRearAuxBlocks = {
	{ "af", 66, 67, 81, 82 },
	{ "awb", 86, 87, 101, 102 },
	{ "lsc", 130, 131, 1902, 1903 },
	{ "pdaf", 3698, 3699, 4691, 4692 },
	{ "crosstalk", 4962, 4963, 5522, 5523 },
};
inline const std::vector<Block> kFrontBlocks = {
	{ "module_info", 0, 1, 35, 36 },
	{ "awb", 66, 67, 81, 82 },
	{ "lsc", 110, 111, 1882, 1883 },
	{ "crosstalk", 1886, 1887, 2446, 2447 },
};

inline const std::vector<std::string> kRearMainUp = {
	"line 0 low, wait 5",	"supply 1 on, wait 1", "supply 2 on, wait 1",
	"supply 0 on, wait 1",	"line 6 high, wait 5", "clock 0 at 24 MHz, wait 10",
	"line 0 high, wait 10",
};
inline const std::vector<std::string> kRearMainDown = {
	"clock 0 off, wait 1",	"line 0 low, wait 5",	"line 6 low, wait 5",
	"supply 0 off, wait 1", "supply 2 off, wait 1", "supply 1 off, wait 1",
};
inline const std::vector<std::string> kRearAuxUp = {
	"line 0 low, wait 1",	"supply 2 on, wait 1", "supply 1 on",
	"supply 0 on, wait 1",	"line 6 high, wait 5", "clock 0 at 24 MHz, wait 1",
	"line 0 high, wait 10",
};
inline const std::vector<std::string> kRearAuxDown = {
	"clock 0 off, wait 1", "line 0 low, wait 1",   "line 6 low, wait 5",
	"supply 1 off",	       "supply 2 off, wait 1", "supply 0 off, wait 1",
};
inline const std::vector<std::string> kFrontUp = {
	"line 0 low, wait 1",  "supply 2 on, wait 1",	    "supply 1 on",
	"supply 0 on, wait 1", "clock 0 at 24 MHz, wait 1", "line 0 high, wait 10",
};
inline const std::vector<std::string> kFrontDown = {
	"clock 0 off, wait 1",	"line 0 low, wait 1",	"supply 1 off",
	"supply 2 off, wait 1", "supply 0 off, wait 1",
};

inline const ExportFile kArcsoft = { "arcsoft_calibration_data.bin", 4964, 2048 };
inline const ExportFile kBackCrosstalk = { "back_crosstalk_data.bin", 4963, 560 };
inline const ExportFile kFrontCrosstalk = { "front_crosstalk_data.bin", 1887, 560 };

/* What every module of a family is. */
inline ModuleFacts family_facts(const char *name, Kind kind)
{
	switch (kind) {
	case Kind::rear_main:
		return { name, kind, 7158, kRearMainBlocks, kArcsoft, kRearMainUp, kRearMainDown };
	case Kind::rear_aux:
		return {
			name, kind, 7158, kRearAuxBlocks, kBackCrosstalk, kRearAuxUp, kRearAuxDown
		};
	case Kind::front:
		break;
	}
	return { name, kind, 6390, kFrontBlocks, kFrontCrosstalk, kFrontUp, kFrontDown };
}

/* Every module of the registry, in its order. */
inline const std::vector<ModuleFacts> &all_module_facts()
{
#define CAMTEST_MODULE_FACTS(name, family, supplier) family_facts(#name, Kind::family),
	static const std::vector<ModuleFacts> facts = { CAMCAL_REGISTERED_MODULES(
		CAMTEST_MODULE_FACTS) };
#undef CAMTEST_MODULE_FACTS
	return facts;
}

inline const ModuleFacts &facts_for(const std::string &name)
{
	for (const ModuleFacts &f : all_module_facts())
		if (name == f.name)
			return f;
	abort();
}

inline std::vector<std::string> module_names()
{
	std::vector<std::string> names;
	for (const ModuleFacts &f : all_module_facts())
		names.push_back(f.name);
	return names;
}

/* The module names joined, as camhost lists them: "a,b" in --help, "a, b" in messages. */
inline std::string joined_module_names(const std::string &separator)
{
	std::string text;
	for (const ModuleFacts &f : all_module_facts())
		text += (text.empty() ? "" : separator) + f.name;
	return text;
}

inline const Block &block_named(const ModuleFacts &f, const std::string &name)
{
	for (const Block &b : f.blocks)
		if (name == b.name)
			return b;
	abort();
}

} // namespace camtest

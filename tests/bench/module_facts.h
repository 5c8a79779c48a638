/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The modules as their documentation gives them, for the shared tests:
 * each module of the registry (cmake/modules.cmake) with its family's
 * facts (tests/<family>/facts.h), so that a new supplier is tested as the
 * others, and a new family by its facts file alone.
 */
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "family_facts_registry.h"
#include "module_registry.h"
#include "tests/kit/family_facts.h"

namespace camtest {

/* A module: its name and everything its family is. */
struct ModuleFacts : FamilyFacts {
	const char *name;
};

/* Every module of the registry, in its order. */
inline const std::vector<ModuleFacts> &all_module_facts()
{
#define CAMTEST_MODULE_FACTS(name, family, supplier) ModuleFacts{ family##_facts(), #name },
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

} // namespace camtest

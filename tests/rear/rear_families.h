/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The families that join the shared rear suite (shared_behaviour_test.cpp):
 * each rear family's test folder links a small object into rear_tests
 * (its rear_suite.cpp) that registers its modules, its fixture image and
 * its facts, so the suite names no family.
 */
#pragma once

#include <vector>

#include "tests/kit/family_facts.h"
#include "tests/kit/otp_image.h"

namespace camtest {

struct RearFamily {
	std::vector<const char *> modules;
	OtpImage (*image)(); /* every block valid */
	const FamilyFacts *facts;
};

/* The registered families, in no set order. */
inline std::vector<RearFamily> &rear_families()
{
	static std::vector<RearFamily> families;
	return families;
}

/* A family's registration, a static object of its rear_suite.cpp. */
struct RearFamilyRegistration {
	explicit RearFamilyRegistration(RearFamily family)
	{
		rear_families().push_back(std::move(family));
	}
};

} // namespace camtest

// SPDX-License-Identifier: Apache-2.0
/* The rear main family in the shared rear suite (tests/rear/rear_families.h). */
#include <iterator>

#include "tests/rear/rear_families.h"
#include "tests/rear_main/facts.h"
#include "tests/rear_main/fixture.h"

namespace {

const camtest::RearFamilyRegistration registration({
	{ std::begin(camtest::kRearMainModules), std::end(camtest::kRearMainModules) },
	camtest::rear_main_image,
	&camtest::rear_main_facts(),
});

} // namespace

// SPDX-License-Identifier: Apache-2.0
/* The rear auxiliary family in the shared rear suite (tests/rear/rear_families.h). */
#include <iterator>

#include "tests/rear/rear_families.h"
#include "tests/rear_aux/facts.h"
#include "tests/rear_aux/fixture.h"

namespace {

const camtest::RearFamilyRegistration registration({
	{ std::begin(camtest::kRearAuxModules), std::end(camtest::kRearAuxModules) },
	camtest::rear_aux_image,
	&camtest::rear_aux_facts(),
});

} // namespace

// SPDX-License-Identifier: Apache-2.0
#include "tests/kit/plugin.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace camtest {

// Turns module and actuator names into library files in a folder fixed at build time, and looks an
// entry point up anew on each call. The calls need a loaded library, so a test checks loaded()
// first; the constructors do not report a failed load themselves.
std::string library_dir()
{
	return CAMCAL_LIB_DIR;
}

EepromLibrary::EepromLibrary(const std::string &module)
	: SharedLibrary(sensor_host::eeprom_library_file(library_dir(), module)), module_(module)
{}

namespace {

// There is no usable pointer to return when the symbol is missing, so the failure is recorded and
// abort then ends the whole test process, not just the test.
template <typename Fn> Fn required(const SharedLibrary &lib, const std::string &name)
{
	void *address = lib.symbol(name);
	if (!address) {
		ADD_FAILURE() << "missing symbol " << name << ": " << lib.error();
		abort();
	}
	return reinterpret_cast<Fn>(address);
}

} // namespace

void EepromLibrary::format(eeprom_ctrl_t *ctrl) const
{
	required<void (*)(eeprom_ctrl_t *)>(
		*this, sensor_host::eeprom_symbol(module_, sensor_host::kFormatSuffix))(ctrl);
}

void EepromLibrary::items(eeprom_ctrl_t *ctrl) const
{
	required<void (*)(eeprom_ctrl_t *)>(
		*this, sensor_host::eeprom_symbol(module_, sensor_host::kItemsSuffix))(ctrl);
}

const eeprom_lib_desc_t *EepromLibrary::open_lib() const
{
	return required<const eeprom_lib_desc_t *(*)(void)>(
		*this, sensor_host::eeprom_symbol(module_, sensor_host::kOpenLibSuffix))();
}

int EepromLibrary::autofocus(eeprom_ctrl_t *ctrl) const
{
	const eeprom_lib_desc_t *desc = open_lib();
	// The slot may be null in a valid descriptor, so callers must know that the module has an AF
	// adjustment.
	if (!desc->autofocus_calibration) {
		ADD_FAILURE() << module_ << " has no AF adjustment";
		abort();
	}
	return desc->autofocus_calibration(ctrl);
}

const module_identity_t *EepromLibrary::module_info() const
{
	// Optional, unlike the entries above: nullptr when the library exports no such symbol.
	return static_cast<const module_identity_t *>(symbol(sensor_host::kModuleInfoSymbol));
}

ActuatorLibrary::ActuatorLibrary(const std::string &name)
	: SharedLibrary(sensor_host::actuator_library_file(library_dir(), name))
{}

const void *ActuatorLibrary::open_lib() const
{
	return required<const void *(*)(void)>(*this, sensor_host::kActuatorOpenLib)();
}

} // namespace camtest

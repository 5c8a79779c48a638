// SPDX-License-Identifier: Apache-2.0
#include "tests/support/plugin.h"

#include <cstdlib>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace camtest {

// Opens the camera libraries at run time and calls their entry points by name, so tests reach them
// through dlsym rather than by linking. A failed open does not throw: the message is kept and
// later symbol lookups return null. Entry points that a test cannot do without go through
// required, which ends the process if one is absent.
std::string library_dir()
{
	return CAMCAL_LIB_DIR;
}

// RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL keeps
// equal names in different libraries, such as module_info_t, apart.
SharedLibrary::SharedLibrary(const std::string &path)
	: handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
	if (!handle_) {
		const char *message = dlerror();
		error_ = message ? message : "unknown dlopen failure";
	}
}

// Pointers obtained from symbol must not be used after this.
SharedLibrary::~SharedLibrary()
{
	if (handle_)
		dlclose(handle_);
}

void *SharedLibrary::symbol(const std::string &name) const
{
	return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}

EepromLibrary::EepromLibrary(const std::string &module)
	: SharedLibrary(library_dir() + "/libmmcamera_" + module + "_eeprom.so"), module_(module)
{
}

namespace {

template <typename Fn>
Fn required(const SharedLibrary &lib, const std::string &name)
{
	void *address = lib.symbol(name);
	// The failure is recorded before the abort so that the log names the symbol.
	if (!address) {
		ADD_FAILURE() << "missing symbol " << name << ": " << lib.error();
		abort();
	}
	return reinterpret_cast<Fn>(address);
}

} // namespace

void EepromLibrary::format(eeprom_ctrl_t *ctrl) const
{
	required<void (*)(eeprom_ctrl_t *)>(*this, module_ + "_eeprom_format_calibration_data")(ctrl);
}

void EepromLibrary::items(eeprom_ctrl_t *ctrl) const
{
	required<void (*)(eeprom_ctrl_t *)>(*this, module_ + "_eeprom_get_calibration_items")(ctrl);
}

const eeprom_lib_desc_t *EepromLibrary::open_lib() const
{
	return required<const eeprom_lib_desc_t *(*)(void)>(*this, module_ + "_eeprom_open_lib")();
}

int EepromLibrary::autofocus(eeprom_ctrl_t *ctrl) const
{
	const eeprom_lib_desc_t *desc = open_lib();
	if (!desc->autofocus_calibration) {
		ADD_FAILURE() << module_ << " has no AF adjustment";
		abort();
	}
	return desc->autofocus_calibration(ctrl);
}

const module_identity_t *EepromLibrary::module_info() const
{
	// Null if the library does not export the symbol, so callers check it.
	return static_cast<const module_identity_t *>(symbol("module_info_t"));
}

ActuatorLibrary::ActuatorLibrary(const std::string &name)
	: SharedLibrary(library_dir() + "/libactuator_" + name + ".so")
{
}

const void *ActuatorLibrary::open_lib() const
{
	return required<const void *(*)(void)>(*this, "actuator_driver_open_lib")();
}

} // namespace camtest

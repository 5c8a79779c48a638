/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The tests' handle on a plug-in: loaded by file name as the camera host
 * loads it (host/library.h), and unloaded again so that every test starts
 * from a freshly loaded library. A missing entry point fails the test.
 */
#pragma once

#include <string>

#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"
#include "host/library.h"

namespace camtest {

/* Folder that holds the built plug-ins and platform libraries. */
std::string library_dir();

class SharedLibrary
{
public:
	explicit SharedLibrary(const std::string &path) : library_(path) {}

	bool loaded() const { return library_.loaded(); }
	const std::string &error() const { return library_.error(); }
	/* nullptr when the library does not define the symbol. */
	void *symbol(const std::string &name) const { return library_.symbol(name); }

private:
	sensor_host::library library_;
};

class EepromLibrary : public SharedLibrary
{
public:
	explicit EepromLibrary(const std::string &module);

	const std::string &module() const { return module_; }
	void *module_symbol(const std::string &suffix) const { return symbol(module_ + suffix); }

	void format(eeprom_ctrl_t *ctrl) const;
	void items(eeprom_ctrl_t *ctrl) const;
	const eeprom_lib_desc_t *open_lib() const;
	/* Slot 2 of the descriptor; the AF adjustment is not exported. */
	int autofocus(eeprom_ctrl_t *ctrl) const;
	const module_identity_t *module_info() const;

private:
	std::string module_;
};

class ActuatorLibrary : public SharedLibrary
{
public:
	explicit ActuatorLibrary(const std::string &name);
	const void *open_lib() const;
};

} // namespace camtest

// SPDX-License-Identifier: Apache-2.0
#include "host/library.h"

#include <utility>

#include <dlfcn.h>

#include "host/host_error.h"

namespace sensor_host {

// Builds a plug-in's path from its name, loads it and calls its open function for the descriptor
// or table. The library class only records a failed load, while load_library() and the two open
// functions turn failures into host_error. The descriptor's entry points are code inside the
// plug-in, so the library object must outlive their use unless keep_loaded() was called.
std::string eeprom_library_file(const std::string &dir, std::string_view module)
{
	return dir + "/libmmcamera_" + std::string(module) + "_eeprom.so";
}

std::string actuator_library_file(const std::string &dir, std::string_view name)
{
	return dir + "/libactuator_" + std::string(name) + ".so";
}

std::string eeprom_symbol(std::string_view module, std::string_view suffix)
{
	return std::string(module) + std::string(suffix);
}

library::library(const std::string &path)
	: path_(path), handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
	if (!handle_) {
		// Reading dlerror() also clears it, so the text is fetched once and copied; a null result
		// must not reach std::string.
		const char *why = dlerror();
		error_ = why ? why : "unknown error";
	}
}

// The source's handle becomes null, so only the new owner can close it.
library::library(library &&other) noexcept
	: path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)),
	  error_(std::move(other.error_)), kept_(other.kept_)
{}

library::~library()
{
	if (handle_ && !kept_)
		dlclose(handle_);
}

void *library::symbol(const std::string &name) const
{
	// A null handle can mean RTLD_DEFAULT to dlsym, which would find symbols of other loaded
	// libraries.
	return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}

library load_library(const std::string &path)
{
	library lib(path);
	if (!lib.loaded())
		throw host_error("cannot load " + path + ": " + lib.error());
	return lib;
}

const eeprom_lib_desc_t *open_descriptor(const library &lib, std::string_view module)
{
	const std::string open_name = eeprom_symbol(module, kOpenLibSuffix);
	using open_fn = const eeprom_lib_desc_t *(*)(void);
	auto open = reinterpret_cast<open_fn>(lib.symbol(open_name));
	if (!open)
		throw host_error(lib.path() + " has no " + open_name);
	const eeprom_lib_desc_t *desc = open();
	if (!desc || !desc->format_calibration_data || !desc->get_calibration_items)
		throw host_error(open_name + " returned a descriptor without entry points");
	return desc;
}

const void *open_actuator_table(const library &lib)
{
	using open_fn = const void *(*)(void);
	auto open = reinterpret_cast<open_fn>(lib.symbol(kActuatorOpenLib));
	if (!open)
		throw host_error(lib.path() + " has no " + kActuatorOpenLib);
	const void *table = open();
	if (!table)
		throw host_error(lib.path() + ": " + kActuatorOpenLib + " returned no table");
	return table;
}

} // namespace sensor_host

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The plug-ins as the camera sensor host finds them: by file name in a
 * library folder, loaded with every symbol bound at once and none made
 * global, entry points looked up by name.
 */
#pragma once

#include <string>
#include <string_view>

#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"

namespace sensor_host {

/* <dir>/libmmcamera_<module>_eeprom.so */
std::string eeprom_library_file(const std::string &dir, std::string_view module);
/* <dir>/libactuator_<name>.so */
std::string actuator_library_file(const std::string &dir, std::string_view name);

/* The EEPROM library's exported entry points: <module> followed by these. */
inline constexpr char kOpenLibSuffix[] = "_eeprom_open_lib";
inline constexpr char kFormatSuffix[] = "_eeprom_format_calibration_data";
inline constexpr char kItemsSuffix[] = "_eeprom_get_calibration_items";
/* Exported by the rear libraries: the module's identity as format read it. */
inline constexpr char kModuleInfoSymbol[] = "module_info_t";
/* The actuator libraries' one entry point: the address of their table. */
inline constexpr char kActuatorOpenLib[] = "actuator_driver_open_lib";

std::string eeprom_symbol(std::string_view module, std::string_view suffix);

/*
 * A shared library loaded by path. The host never unloads a plug-in, so
 * keep_loaded() leaves it mapped when the object goes; otherwise the
 * destructor unloads it, and a later load starts from its load-time state.
 */
class library
{
public:
	explicit library(const std::string &path);
	~library();
	library(library &&other) noexcept;
	library &operator=(library &&) = delete;
	library(const library &) = delete;
	library &operator=(const library &) = delete;

	bool loaded() const { return handle_ != nullptr; }
	const std::string &path() const { return path_; }
	/* dlerror()'s text when the load failed. */
	const std::string &error() const { return error_; }
	/* nullptr when the library does not define the symbol. */
	void *symbol(const std::string &name) const;
	void keep_loaded() { kept_ = true; }

private:
	std::string path_;
	void *handle_;
	std::string error_;
	bool kept_ = false;
};

/* Loads the library; throws host_error "cannot load <path>: <reason>" when it does not load. */
library load_library(const std::string &path);

/*
 * Calls <module>_eeprom_open_lib and returns its descriptor. Throws
 * host_error when the symbol is missing or the descriptor lacks the
 * format or items entry.
 */
const eeprom_lib_desc_t *open_descriptor(const library &lib, std::string_view module);

/* The table behind actuator_driver_open_lib; throws host_error when there is none. */
const void *open_actuator_table(const library &lib);

} // namespace sensor_host

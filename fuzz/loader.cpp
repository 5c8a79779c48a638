// SPDX-License-Identifier: Apache-2.0
/*
 * Loading the plug-in: one copy of the library per log level class, each
 * in its own scratch folder, loaded by file name as the camera host does
 * (host/library.h).
 */
#include <string>
#include <system_error>

#include "fuzz/harness_state.h"
#include "host/export_dir.h"
#include "host/host_error.h"
#include "host/library.h"

namespace camfuzz {

namespace {

// The names become folder names in load_copy(), so they must differ. fuzz/seed_corpus.cpp counts
// the classes by hand, six for a rear family and one otherwise, and has to follow a change here.
constexpr log_class kRearLogClasses[] = {
	{ "level0", nullptr, nullptr, 0 },
	{ "level1", "-1", "6", 1 }, /* a global value outside 0-6 ignores the sensor value */
	{ "level3", " 3", nullptr, 3 },
	{ "level4", "2", "+4", 4 },
	{ "level5", "5xyz", nullptr, 5 },
	{ "level9", "abc", "9", 9 },
};

/* A library that reads no properties writes every line. */
constexpr log_class kUngatedLogClasses[] = { { "ungated", nullptr, nullptr, -1 } };

// Never returns null, because setup_failed() ends the process. Nothing checks Fn against the
// symbol's real signature, so the caller must name the right type.
template <typename Fn>
Fn required_symbol(const sensor_host::library &lib, const std::string &name, const fs::path &path)
{
	void *address = lib.symbol(name);
	if (!address)
		setup_failed("%s lacks %s", path.c_str(), name.c_str());
	return reinterpret_cast<Fn>(address);
}

} // namespace

std::span<const log_class> log_classes(const family &fam)
{
	// Both arrays have static storage, so the pointer load_copy() keeps in copy.klass outlives the
	// span.
	return fam.rear ? std::span<const log_class>(kRearLogClasses)
			: std::span<const log_class>(kUngatedLogClasses);
}

// Needs g with fam and scratch already set.
plugin_copy load_copy(const log_class &klass, const fs::path &library)
{
	const family &fam = *g->fam;
	const std::string module = fam.module;
	plugin_copy copy{};
	copy.klass = &klass;
	// The dynamic linker returns the library already loaded when the same file is opened again; a
	// separate file per class gives each copy its own globals.
	const fs::path dir = g->scratch / klass.name;
	fs::create_directories(dir);
	const fs::path path = dir / library.filename();
	fs::copy_file(library, path, fs::copy_options::overwrite_existing);

	/* Loaded for the life of the process, as the host keeps its plug-ins. */
	sensor_host::library lib(path);
	if (!lib.loaded())
		setup_failed("cannot load %s: %s", path.c_str(), lib.error().c_str());
	// lib ends with this function, while copy carries raw addresses into the library out of it.
	lib.keep_loaded();
	using sensor_host::eeprom_symbol;
	copy.open_lib = required_symbol<open_lib_fn>(
		lib, eeprom_symbol(module, sensor_host::kOpenLibSuffix), path);
	// format and items serve only the comparison with the descriptor below; copy does not hold
	// them.
	const auto format = required_symbol<entry_fn>(
		lib, eeprom_symbol(module, sensor_host::kFormatSuffix), path);
	const auto items = required_symbol<entry_fn>(
		lib, eeprom_symbol(module, sensor_host::kItemsSuffix), path);
	if (!fam.rear)
		copy.lensshading =
			required_symbol<entry_fn>(lib, module + "_eeprom_format_lensshading", path);

	try {
		copy.desc = sensor_host::open_descriptor(lib, module);
	} catch (const sensor_host::host_error &e) {
		setup_failed("%s", e.what());
	}
	// The third slot must be filled for a rear family and null for the front, whose third entry is
	// the lensshading symbol above.
	if (copy.desc->format_calibration_data != format ||
	    copy.desc->get_calibration_items != items ||
	    (copy.desc->autofocus_calibration != nullptr) != fam.rear)
		setup_failed("%s: descriptor slots 0-2 are not the entry points", path.c_str());
	const uint8_t *desc = reinterpret_cast<const uint8_t *>(copy.desc);
	copy.desc_bytes.assign(desc, desc + kDescBytes);

	copy.module_info =
		static_cast<const module_identity_t *>(lib.symbol(sensor_host::kModuleInfoSymbol));
	copy.af_data = static_cast<const uint8_t *>(lib.symbol("af_data_t"));
	// A rear library must export both objects, a front one neither: a rear library without
	// af_data_t gives true != false and stops here.
	if (!copy.module_info != !fam.rear || !copy.af_data != !fam.rear)
		setup_failed("%s: module_info_t and af_data_t are %s", path.c_str(),
			     fam.rear ? "missing" : "exported");
	return copy;
}

void remove_scratch()
{
	// Works at any stage of setup: without g there is nothing to remove, and a path still empty is
	// skipped. Removal errors are dropped.
	std::error_code ignored;
	if (!g)
		return;
	if (!g->scratch.empty())
		fs::remove_all(g->scratch, ignored);
	if (!g->vendor_dir.empty())
		fs::remove_all(g->vendor_dir, ignored);
}

fs::path make_scratch(const char *base)
{
	try {
		return sensor_host::make_scratch_dir(base, "camcal-fuzz");
	} catch (const sensor_host::host_error &e) {
		setup_failed("%s", e.what());
	}
}

} // namespace camfuzz

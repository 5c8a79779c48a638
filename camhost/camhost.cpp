// SPDX-License-Identifier: Apache-2.0
/*
 * camhost: the camera sensor host's part on a workstation. It loads a
 * module's EEPROM library as the phone's host does, runs it on an EEPROM
 * image and reports what the library gives the phone; it also builds and
 * explains EEPROM images and shows actuator tables. Usage in
 * docs/camhost.md.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "camhost/run/actuator_tables.h"
#include "camhost/io/file_io.h"
#include "camhost/describe/describe_command.h"
#include "camhost/describe/field_list.h"
#include "camhost/io/heatmap.h"
#include "camhost/run/host_run.h"
#include "camhost/image/image_builder.h"
#include "camhost/check/image_check.h"
#include "camhost/image/image_lot.h"
#include "camhost/io/input_error.h"
#include "camhost/lot/limits.h"
#include "camhost/lot/lot.h"
#include "model/modules.h"
#include "camhost/io/output_file.h"
#include "camhost/image/samples.h"
#include "camhost/run/text_report.h"
#include "history/command.h"

using namespace camhost;
using nlohmann::json;

namespace {

constexpr char kDefaultExportDir[] = "camhost-exports";

const module_desc &module_named(const std::string &name)
{
	const module_desc *m = find_module(name);
	if (!m)
		throw input_error("unknown module \"" + name + "\" (modules: " + module_names() +
				  ")");
	return *m;
}

/*
 * JSON has no infinity or NaN; nlohmann-json would write null, which reads
 * as "no value". They are written as the strings "inf", "-inf" and "nan".
 */
json with_nonfinite_as_text(const json &value)
{
	if (value.is_number_float()) {
		const double v = value.get<double>();
		if (std::isnan(v))
			return "nan";
		if (std::isinf(v))
			return v > 0 ? "inf" : "-inf";
		return value;
	}
	if (value.is_object()) {
		json copy = json::object();
		for (const auto &[key, item] : value.items())
			copy[key] = with_nonfinite_as_text(item);
		return copy;
	}
	if (value.is_array()) {
		json copy = json::array();
		for (const json &item : value)
			copy.push_back(with_nonfinite_as_text(item));
		return copy;
	}
	return value;
}


/* File names and property values need not be UTF-8; bytes that are not become U+FFFD. */
void print(const json &report, bool as_json, const std::string &text)
{
	if (as_json)
		print_text(with_nonfinite_as_text(report).dump(2, ' ', false,
								json::error_handler_t::replace) +
			   '\n');
	else
		print_text(text);
}

std::pair<std::string, std::string> property_assignment(const std::string &text)
{
	const size_t eq = text.find('=');
	if (eq == std::string::npos || eq == 0)
		throw input_error("--prop " + text + ": expected KEY=VALUE");
	return { text.substr(0, eq), text.substr(eq + 1) };
}

struct cli_state {
	std::string module;
	std::string image_file;
	std::string actuator;
	std::vector<std::string> props;
	std::string export_dir = kDefaultExportDir;
	std::string png_dir;
	std::string png_scale = "own";
	std::string lib_dir = CAMHOST_LIB_DIR;
	bool as_json = false;
	bool brief = false;
	std::string from;
	std::string output;
	std::vector<std::string> empty;
	std::vector<std::string> broken;
	std::string check_file;
	std::string actuator_name;
	bool fix_checksums = false;
	describe_args describe;
	unsigned lot_count = 0;
	uint64_t lot_seed = 0;
	double lot_faults = 0.02;
	bool lot_force = false;
	std::vector<std::string> lot_inputs;
	std::string lot_glob;
	double outlier_mad = 5.0;
	int64_t jobs = std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, kMaxJobs);
	std::string jsonl, csv, html, alter_field;
	bool with_library = false;
	bool timing = false;
	std::string dump_timeout;
	history::lot_history_options lot_history;
	history::query_options history;
	std::string limits, summary, baseline;
	double min_yield = 100.0;
	std::vector<std::string> limits_inputs;
	std::string limits_output;
	double limits_k = kDefaultLimitK;
	std::string schema_name;
};

int command_run(const cli_state &cli, const CLI::App &run)
{
	run_options options;
	options.module = &module_named(cli.module);
	if (run.count("--image"))
		options.image_file = cli.image_file;
	if (run.count("--actuator"))
		options.actuator = cli.actuator;
	for (const std::string &p : cli.props)
		options.properties.push_back(property_assignment(p));
	options.export_dir = cli.export_dir;
	options.lib_dir = cli.lib_dir;
	if (run.count("--png")) {
		if (!heatmaps_supported())
			throw input_error("--png: this camhost was built without libpng");
		options.png_dir = cli.png_dir;
	}
	if (run.count("--png-scale") && !run.count("--png"))
		throw input_error("--png-scale: needs --png DIR");
	options.png_scale_shared = cli.png_scale == "shared";
	const json report = run_module(options);
	print(report, cli.as_json, cli.as_json ? "" : run_text(report, cli.brief));
	return 0;
}

int command_image(const cli_state &cli, const CLI::App &image)
{
	const module_desc &module = module_named(cli.module);
	if (!image.count("--lot") &&
	    (image.count("--seed") || image.count("--faults") || image.count("--force")))
		throw input_error("--seed, --faults and --force belong to --lot");
	if (image.count("--lot")) {
		if (image.count("--from") || !cli.empty.empty() || !cli.broken.empty() ||
		    cli.fix_checksums)
			throw input_error("--lot scatters the built-in sample and plants its own faults: "
					  "--from, --empty, --break and --fix-checksums do not apply");
		/* The manifest is printed before the lot replaces the folder: without it, no lot. */
		write_lot(module,
			  { .count = cli.lot_count,
			    .seed = cli.lot_seed,
			    .faults = cli.lot_faults,
			    .force = cli.lot_force },
			  cli.output, [](const json &manifest) { print_text(manifest.dump(1) + '\n'); });
		return 0;
	}
	const bool from_file = image.count("--from") != 0;
	const std::string source = from_file ? cli.from : "the built-in sample";
	const json description =
		from_file ? parse_description(read_text_file(cli.from, cli.from), cli.from)
			  : parse_description(std::string(sample_description(module)), source);
	std::vector<uint8_t> bytes;
	try {
		bytes = build_image(module, description,
				    { .empty = cli.empty,
				      .broken = cli.broken,
				      .fix_checksums = cli.fix_checksums });
	} catch (const description_error &e) {
		throw input_error(source + ": " + e.what());
	}
	replace_file(cli.output, bytes.data(), bytes.size());
	return 0;
}

int command_check(const cli_state &cli)
{
	const module_desc &module = module_named(cli.module);
	/* The size from stat; only the bytes the host reads are read. */
	const uint64_t size = regular_file_size(cli.check_file, cli.check_file);
	const uint32_t needed = image_bytes(module.kind);
	if (size < needed)
		throw input_error(cli.check_file + " has " + std::to_string(size) + " bytes; a " +
				  kind_name(module.kind) + " image has " + std::to_string(needed));
	const std::vector<uint8_t> image = read_file_range(cli.check_file, cli.check_file, 0, needed);
	json report = check_image(module, image);
	report["file"] = cli.check_file;
	report["bytes"] = size;
	if (size > needed)
		report["note"] =
			"only the first " + std::to_string(needed) + " bytes are read by the host";
	print(report, cli.as_json, cli.as_json ? "" : check_text(report));
	return report["valid"].get<bool>() ? 0 : 1;
}

int command_lot(const cli_state &cli, const CLI::App &lot)
{
	lot_options options;
	options.module = &module_named(cli.module);
	options.inputs = cli.lot_inputs;
	options.glob = cli.lot_glob;
	options.outlier_mad = cli.outlier_mad;
	options.jobs = cli.jobs;
	if (lot.count("--jsonl"))
		options.jsonl = cli.jsonl;
	if (lot.count("--csv"))
		options.csv = cli.csv;
	if (lot.count("--html"))
		options.html = cli.html;
	options.with_library = cli.with_library;
	options.lib_dir = cli.lib_dir;
	options.alter_field = cli.alter_field;
	options.timing = cli.timing;
	if (lot.count("--dump-timeout"))
		options.dump_timeout = cli.dump_timeout;
	if (lot.count("--limits"))
		options.limits = cli.limits;
	if (lot.count("--summary"))
		options.summary = cli.summary;
	if (lot.count("--baseline"))
		options.baseline = cli.baseline;
	if (lot.count("--min-yield") && !lot.count("--limits"))
		throw input_error("--min-yield: needs --limits FILE");
	options.min_yield = cli.min_yield;
	options.record = history::lot_recorder(lot, cli.lot_history, cli.lot_inputs, CAMHOST_VERSION);
	return host_input([&] { return run_lot(options, std::cin); });
}

int command_actuator(const cli_state &cli)
{
	loaded_actuator a = load_actuator(cli.lib_dir, cli.actuator_name);
	const json report = { { "name", a.name },
			      { "library", a.library },
			      { "layout", a.name_field },
			      { "table", describe_table(*a.table) } };
	print(report, cli.as_json, cli.as_json ? "" : actuator_text(report));
	return 0;
}

int command_fields(const cli_state &cli)
{
	const family_layout &layout = layout_of(module_named(cli.module).kind);
	print_text(cli.as_json ? fields_json(layout).dump(2) + '\n' : fields_text(layout));
	return 0;
}

/* Module names in --help; an unknown one refused with the list. */
CLI::Validator module_validator()
{
	std::string names;
	for (const module_desc &m : all_modules())
		names += (names.empty() ? "" : ",") + std::string(m.name);
	return CLI::Validator(
		[](std::string &name) -> std::string {
			return find_module(name) ? ""
						 : "unknown module \"" + name +
							   "\" (modules: " + module_names() + ")";
		},
		"{" + names + "}", "MODULE");
}

/*
 * A count or a seed: digits only, up to max. CLI11 would wrap "-1" into an
 * unsigned and clamp what is too large.
 */
CLI::Validator whole_number(uint64_t max)
{
	return CLI::Validator(
		[max](std::string &text) -> std::string {
			const bool digits = !text.empty() && text.find_first_not_of("0123456789") ==
								     std::string::npos;
			if (!digits)
				return "expected a whole number, found " + text;
			uint64_t value = 0;
			for (const char c : text) {
				const uint64_t digit = uint64_t(c - '0');
				if (value > (max - digit) / 10)
					return text + " is too large (at most " + std::to_string(max) + ")";
				value = value * 10 + digit;
			}
			return "";
		},
		"", "WHOLE");
}

std::string version_text()
{
#if defined(__arm__)
	const char *build = "ARM build (32-bit ARM, runs under qemu-arm on a workstation)";
#elif defined(__x86_64__)
	const char *build = "native build (x86-64)";
#else
	const char *build = "native build";
#endif
#if defined(__clang__)
	const char *compiler = __VERSION__; /* "Debian Clang 14.0.6" */
#else
	const char *compiler = "GCC " __VERSION__;
#endif
	return std::string("camhost ") + CAMHOST_VERSION + ", " + build + ", compiled with " +
	       compiler;
}

/* "camhost frobnicate": name the word, not "A subcommand is required". */
void refuse_unknown_command(const CLI::App &app, int argc, char **argv)
{
	if (argc < 2 || argv[1][0] == '-')
		return;
	std::string known;
	for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
		if (sub->check_name(argv[1]))
			return;
		known += (known.empty() ? "" : ", ") + sub->get_name();
	}
	throw input_error("unknown command \"" + std::string(argv[1]) + "\" (commands: " + known +
			  ")");
}

/* Bad input 2, a failed standard output 3, camhost's own fault 4 (camhost/io/input_error.h). */
int report_failure(const std::exception_ptr &thrown)
{
	const failure f = failure_of(thrown);
	fputs(f.message.c_str(), stderr);
	return f.status;
}

} // namespace

int main(int argc, char **argv)
{
	CLI::App app(
		"camhost: the camera sensor host on a workstation, for a module's EEPROM library",
		"camhost");
	app.require_subcommand(1);
	app.set_version_flag("--version", version_text(), "Print the version and the build");
	app.footer("Modules: " + module_names());
	cli_state cli;
	const CLI::Validator module = module_validator();

	CLI::App *run =
		app.add_subcommand("run", "Load MODULE's EEPROM library and run it on an image");
	run->add_option("MODULE", cli.module, "Module name")->required()->check(module);
	run->add_option("--image", cli.image_file, "EEPROM image (default: the built-in sample)");
	run->add_option("--actuator", cli.actuator,
			"Actuator library name, or none (default: the module's own)");
	/* One value per use, so that "--prop K=V MODULE" leaves MODULE alone. */
	run->add_option("--prop", cli.props,
			"Platform property KEY=VALUE, set before loading (repeatable)")
		->allow_extra_args(false)
		->type_name("KEY=VALUE");
	run->add_option("--export-dir", cli.export_dir,
			"Folder standing for /data/vendor/camera/ (default ./camhost-exports)");
	run->add_option("--png", cli.png_dir,
			"Write lens-shading and PDAF heatmaps (PNG and CSV) into DIR");
	run->add_option("--png-scale", cli.png_scale,
			"Colour scale of the heatmaps: own (each map its own) or shared (the "
			"four LSC channels one, the two PDAF maps one)")
		->check(CLI::IsMember({ "own", "shared" }));
	run->add_option("--lib-dir", cli.lib_dir, "Folder holding the plug-ins");
	run->add_flag("--json", cli.as_json, "Print the report as JSON");
	run->add_flag("--brief", cli.brief,
		      "Text report without the host's steps and the log lines");

	CLI::App *image =
		app.add_subcommand("image", "Build an EEPROM image from a JSON description");
	image->add_option("MODULE", cli.module, "Module name")->required()->check(module);
	image->add_option("--from", cli.from, "JSON description (default: the built-in sample)");
	image->add_option("-o,--output", cli.output, "Image file to write (with --lot: the folder)")->required();
	image->add_option("--empty", cli.empty, "Leave BLOCK empty (repeatable)")
		->allow_extra_args(false)
		->type_name("BLOCK");
	image->add_option("--break", cli.broken, "Store a wrong checksum for BLOCK (repeatable)")
		->allow_extra_args(false)
		->type_name("BLOCK");
	image->add_flag("--fix-checksums", cli.fix_checksums,
			"Compute every checksum, ignoring the description's \"checksum\" keys");
	image->add_option("--lot", cli.lot_count,
			  "Write N scattered dumps into the folder -o names; the manifest goes to stdout")
		->check(whole_number(UINT32_MAX));
	image->add_option("--seed", cli.lot_seed, "Seed of the lot's scatter and faults (default 0)")
		->check(whole_number(UINT64_MAX));
	image->add_option("--faults", cli.lot_faults,
			  "Share of the lot's dumps with one planted fault (default 0.02)");
	image->add_flag("--force", cli.lot_force,
			"With --lot: replace what the folder holds (a non-empty folder is refused)");

	CLI::App *lot = app.add_subcommand("lot", "Screen a production lot of MODULE's dumps");
	lot->add_option("MODULE", cli.module, "Module name")->required()->check(module);
	lot->add_option("PATH", cli.lot_inputs, "Dump files, folders, or - for paths on stdin")
		->required();
	lot->add_option("--glob", cli.lot_glob, "File-name pattern for the files inside folders");
	lot->add_option("--outlier-mad", cli.outlier_mad,
			"Outlier threshold in median absolute deviations (default 5)");
	lot->add_option("--jobs", cli.jobs, "Dumps screened in parallel, 1 to 1024 (default: the cores)");
	lot->add_option("--jsonl", cli.jsonl, "Write one JSON object per file to FILE");
	lot->add_option("--csv", cli.csv, "Write one CSV row per file to FILE");
	lot->add_option("--html", cli.html, "Write the lot's report page to FILE");
	lot->add_flag("--with-library", cli.with_library,
		      "Run every dump through MODULE's plug-in and compare it with the decoder");
	lot->add_option("--lib-dir", cli.lib_dir, "Folder holding the plug-ins");
	lot->add_flag("--timing", cli.timing,
		      "With --with-library: where a dump's time goes, on stderr");
	lot->add_option("--dump-timeout", cli.dump_timeout,
			"With --with-library: seconds a dump may take before it is stopped (default 20)");
	/* For the tests: alter the decoder's value of one field before comparing. */
	lot->add_option("--alter-decoder-field", cli.alter_field)->group("");
	lot->add_option("--history", cli.lot_history.url,
			"Record the lot in a history: sqlite:PATH, a PATH or a postgresql:// URI");
	lot->add_option("--lot-id", cli.lot_history.lot_id,
			"With --history: the lot's id (default: the first input folder's name)");
	lot->add_option("--station", cli.lot_history.station,
			"With --history: the screening station (default: the host name)");
	lot->add_flag("--replace", cli.lot_history.replace,
		      "With --history: replace a recorded lot of this id whose contents differ");

	lot->add_option("--limits", cli.limits,
			"Release the lot against the limits in FILE: bins, yield and a verdict");
	lot->add_option("--min-yield", cli.min_yield,
			"With --limits: the yield in percent the lot needs to pass (default 100)");
	lot->add_option("--summary", cli.summary,
			"With --limits: write the bins, yield and per-limit statistics to FILE as JSON");

	lot->add_option("--baseline", cli.baseline,
			"With --limits: compare each limit's quantity with the reference lot in PATH "
			"(a folder or file): median shift, spread ratio, Mann-Whitney p");
	CLI::App *limits = app.add_subcommand(
		"limits", "Propose test limits for MODULE from a golden lot (median +/- K robust sigmas)");
	limits->add_option("MODULE", cli.module, "Module name")->required()->check(module);
	limits->add_option("PATH", cli.limits_inputs, "Dump files, folders, or - for paths on stdin")
		->required();
	limits->add_option("-o,--output", cli.limits_output, "Limits file to write")->required();
	limits->add_option("--k", cli.limits_k,
			   "Width of the limits in robust sigmas, 1.4826 MAD (default 6)");
	limits->add_option("--jobs", cli.jobs,
			   "Dumps screened in parallel, 1 to 1024 (default: the cores)");

	CLI::App *schema = app.add_subcommand("schema", "Print the JSON Schema of a camhost input");
	schema->add_option("NAME", cli.schema_name,
			   "What the schema describes: limits, or description (camhost image --from)")
		->required()
		->check(CLI::IsMember({ "limits", "description" }));

	CLI::App *describe = app.add_subcommand(
		"describe", "Write the JSON description of a dump, or list how two dumps differ");
	describe->add_option("MODULE", cli.module, "Module name")->required()->check(module);
	describe->add_option("FILE", cli.describe.file, "EEPROM dump");
	describe->add_option("-o,--output", cli.describe.output,
			     "Description file to write (default: standard output)");
	describe->add_option("--diff", cli.describe.diff, "List field by field how dump A differs from B")
		->expected(2);

	CLI::App *check = app.add_subcommand("check", "Explain every block of an EEPROM image");
	check->add_option("MODULE", cli.module, "Module name")->required()->check(module);
	check->add_option("FILE", cli.check_file, "EEPROM image")->required();
	check->add_flag("--json", cli.as_json, "Print the report as JSON");

	CLI::App *fields = app.add_subcommand("fields", "List the OTP fields of MODULE's family, one a line");
	fields->add_option("MODULE", cli.module, "Module name")->required()->check(module);
	fields->add_flag("--json", cli.as_json, "Print the fields as a JSON array");

	CLI::App *modules = app.add_subcommand("modules", "List the module names, one a line");

	CLI::App *actuator = app.add_subcommand("actuator", "Show an actuator driver table");
	actuator->add_option("NAME", cli.actuator_name, "Actuator name (libactuator_NAME.so)")
		->required();
	actuator->add_option("--lib-dir", cli.lib_dir, "Folder holding the plug-ins");
	actuator->add_flag("--json", cli.as_json, "Print the table as JSON");

	CLI::App *history = history::add_history_command(app, cli.history);

	try {
		refuse_unknown_command(app, argc, argv);
		app.parse(argc, argv);
	} catch (const CLI::ParseError &e) {
		if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
			/* --help, --help-all, --version: their text must reach the reader. */
			const int status = app.exit(e);
			std::cout.flush();
			if (!std::cout) {
				fprintf(stderr, "camhost: cannot write to standard output\n");
				return kExitOutputFailed;
			}
			return status;
		}
		fprintf(stderr, "camhost: %s\n", e.what());
		return kExitBadInput;
	} catch (...) {
		return report_failure(std::current_exception());
	}

	try {
		if (*run)
			return command_run(cli, *run);
		if (*image)
			return command_image(cli, *image);
		if (*check)
			return command_check(cli);
		if (*describe)
			return command_describe(module_named(cli.module), cli.describe);
		if (*lot)
			return command_lot(cli, *lot);
		if (*history)
			return history::run_history_command(cli.history);
		if (*fields)
			return command_fields(cli);
		if (*limits)
			return run_limits(module_named(cli.module), cli.limits_inputs, cli.limits_output,
					  cli.limits_k, cli.jobs, std::cin);
		if (*schema) {
			const nlohmann::ordered_json schema = cli.schema_name == "description"
								      ? description_schema()
								      : limits_schema();
			print_text(schema.dump(2) + '\n');
			return 0;
		}
		if (*modules) {
			std::string names;
			for (const module_desc &m : all_modules())
				names += std::string(m.name) + '\n';
			print_text(names);
			return 0;
		}
		return command_actuator(cli);
	} catch (...) {
		return report_failure(std::current_exception());
	}
}

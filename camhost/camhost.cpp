// SPDX-License-Identifier: Apache-2.0
/*
 * camhost: the camera sensor host's part on a workstation. It loads a
 * module's EEPROM library as the phone's host does, runs it on an EEPROM
 * image and reports what the library gives the phone; it also builds and
 * explains EEPROM images and shows actuator tables. Usage in
 * docs/camhost.md.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "camhost/run/actuator_tables.h"
#include "camhost/io/file_io.h"
#include "camhost/describe/describe_command.h"
#include "camhost/describe/field_list.h"
#include "camhost/io/heatmap.h"
#include "camhost/run/host_run.h"
#include "camhost/image/description_file.h"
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

// This path is relative, so it resolves against the folder camhost is started in. The help text of
// --export-dir spells the same name out by hand, so the two must change together.
constexpr char kDefaultExportDir[] = "camhost-exports";

// module_named and module_validator share this wording, so a bad name reads the same whether the
// parse or a later lookup finds it.
std::string unknown_module(const std::string &name)
{
	return "unknown module \"" + name + "\" (modules: " + module_names() + ")";
}

// Turns a module name into its descriptor. Commands whose MODULE option carries module_validator
// have had the name checked during the parse. The throw still keeps a null pointer from being
// dereferenced if a name gets here another way.
const module_desc &module_named(const std::string &name)
{
	const module_desc *m = find_module(name);
	if (!m)
		throw input_error(unknown_module(name));
	return *m;
}

/*
 * JSON has no infinity or NaN; nlohmann-json would write null, which reads
 * as "no value". They are written as the strings "inf", "-inf" and "nan".
 */
json with_nonfinite_as_text(const json &value)
{
	// Scalars are settled first. Finite numbers, strings and the like fall through to the plain
	// copy below, so the caller's report keeps its numbers and just the printed copy holds text.
	if (value.is_number_float() && !std::isfinite(value.get<double>())) {
		const double v = value.get<double>();
		// NaN has to be tested before the sign: NaN > 0 is false, so it would otherwise come out
		// as "-inf".
		return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
	}
	json copy = value;
	// Structured means array or object. Iterating an object visits its values, so the recursion
	// reaches each depth while the keys stay as they are.
	if (copy.is_structured())
		for (json &item : copy)
			item = with_nonfinite_as_text(item);
	return copy;
}

/* File names and property values need not be UTF-8; bytes that are not become U+FFFD. */
void print(const json &report, bool as_json, const std::string &text)
{
	// The caller passes both forms, but hands over an empty text when JSON is wanted so that the
	// text report is not rendered for nothing. Without the replace handler, dump would throw on a
	// string that is not valid UTF-8.
	if (as_json)
		print_text(with_nonfinite_as_text(report).dump(2, ' ', false,
							       json::error_handler_t::replace) +
			   '\n');
	else
		print_text(text);
}

std::pair<std::string, std::string> property_assignment(const std::string &text)
{
	// The split is at the first '=', so "a=b=c" gives key "a" and value "b=c", and "a=" gives an
	// empty value. "=b" is refused because its key would be empty.
	const size_t eq = text.find('=');
	if (eq == std::string::npos || eq == 0)
		throw input_error("--prop " + text + ": expected KEY=VALUE");
	return { text.substr(0, eq), text.substr(eq + 1) };
}

/* Module names in --help; an unknown one refused with the list. */
CLI::Validator module_validator()
{
	std::string names;
	// Joins the names with commas for the braces shown in the help, for example "{a,b}". The first
	// name gets no comma because the string is still empty.
	for (const module_desc &m : all_modules())
		names += (names.empty() ? "" : ",") + std::string(m.name);
	// A CLI11 validator returns an empty string to accept a value and an error message to refuse
	// it.
	return CLI::Validator(
		[](std::string &name) { return find_module(name) ? "" : unknown_module(name); },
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
			uint64_t value = 0;
			const char *last = text.data() + text.size();
			// from_chars takes no sign or leading space for an unsigned type, so "-1", "+1" and "
			// 1" stop at their first character. The 64-bit value lets a number just above a 32-bit
			// max, such as 4294967296, be read exactly and then refused.
			const auto [end, error] = std::from_chars(text.data(), last, value);
			// "12x" is caught by the first test, as parsing ends before the x. An empty text needs
			// the second: its end equals last, yet no digit was read.
			if (end != last || error == std::errc::invalid_argument)
				return "expected a whole number, found " + text;
			// On overflow from_chars still consumes all the digits, so a number too long for 64
			// bits passes the test above and is reported here as too large. value is left at 0 in
			// that case, so comparing with max would not be enough.
			if (error == std::errc::result_out_of_range || value > max)
				return text + " is too large (at most " + std::to_string(max) + ")";
			return "";
		},
		"", "WHOLE");
}

/*
 * A subcommand: its CLI11 app, and what runs when it is the one chosen.
 * Each add_*_command gives its options a struct of their own, which the
 * run keeps alive.
 */
struct command {
	// The parent CLI::App owns the subcommand. This pointer is valid as long as the app in main
	// lives.
	CLI::App *app;
	// Returns the process's exit status. Failures leave it as exceptions, which main turns into a
	// message and a status.
	std::function<int()> run;
};

void add_module(CLI::App &sub, std::string &module)
{
	// A name without dashes makes the option positional. CLI11 writes the parsed value through the
	// reference, so the string must outlive the parse.
	sub.add_option("MODULE", module, "Module name")->required()->check(module_validator());
}

// The caller sets lib_dir to its default before the parse; an absent --lib-dir leaves that value
// in place.
void add_lib_dir(CLI::App &sub, std::string &lib_dir)
{
	sub.add_option("--lib-dir", lib_dir, "Folder holding the plug-ins");
}

int64_t default_jobs()
{
	// hardware_concurrency may return 0 when the number of cores is unknown; the clamp then gives
	// one job. A machine with more cores than kMaxJobs gets kMaxJobs.
	return std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, kMaxJobs);
}

// The parser fills these fields directly, except that module, props and png_scale are raw text
// which command_run translates into options.
struct run_cli {
	std::string module;
	run_options options;
	std::vector<std::string> props;
	std::string png_scale = "own";
	bool as_json = false;
	bool brief = false;
};

// Finishes what the parser left as text, refuses combinations of options that make no sense, and
// then runs the module. The checks come before run_module, so a bad command line is refused before
// that work starts.
int command_run(run_cli &cli, const CLI::App &run)
{
	run_options &options = cli.options;
	options.module = &module_named(cli.module);
	for (const std::string &p : cli.props)
		options.properties.push_back(property_assignment(p));
	if (run.count("--png") && !heatmaps_supported())
		throw input_error("--png: this camhost was built without libpng");
	// The count tells whether the option was given. The value could not, since png_scale holds
	// "own" by default.
	if (run.count("--png-scale") && !run.count("--png"))
		throw input_error("--png-scale: needs --png DIR");
	// The IsMember check on the option admits "own" and "shared", so anything other than "shared"
	// here means own.
	options.png_scale_shared = cli.png_scale == "shared";
	const json report = run_module(options);
	print(report, cli.as_json, cli.as_json ? "" : run_text(report, cli.brief));
	// The status is 0 whatever the report says; it takes an exception to change it.
	return 0;
}

command add_run_command(CLI::App &app)
{
	// CLI11 keeps references into this struct and writes to them during the parse, after this
	// function has returned. The shared pointer captured by the returned lambda keeps it alive
	// until then and through the run.
	auto cli = std::make_shared<run_cli>();
	run_options &o = cli->options;
	// The defaults go in before the parse, which overwrites the fields of options that are given.
	o.export_dir = kDefaultExportDir;
	o.lib_dir = CAMHOST_LIB_DIR;
	CLI::App *run =
		app.add_subcommand("run", "Load MODULE's EEPROM library and run it on an image");
	add_module(*run, cli->module);
	run->add_option("--image", o.image_file, "EEPROM image (default: the built-in sample)");
	run->add_option("--actuator", o.actuator,
			"Actuator library name, or none (default: the module's own)");
	/* One value per use, so that "--prop K=V MODULE" leaves MODULE alone. */
	run->add_option("--prop", cli->props,
			"Platform property KEY=VALUE, set before loading (repeatable)")
		->allow_extra_args(false)
		->type_name("KEY=VALUE");
	run->add_option("--export-dir", o.export_dir,
			"Folder standing for /data/vendor/camera/ (default ./camhost-exports)");
	run->add_option("--png", o.png_dir,
			"Write lens-shading and PDAF heatmaps (PNG and CSV) into DIR");
	run->add_option("--png-scale", cli->png_scale,
			"Colour scale of the heatmaps: own (each map its own) or shared (the "
			"four LSC channels one, the two PDAF maps one)")
		->check(CLI::IsMember({ "own", "shared" }));
	add_lib_dir(*run, o.lib_dir);
	run->add_flag("--json", cli->as_json, "Print the report as JSON");
	run->add_flag("--brief", cli->brief,
		      "Text report without the host's steps and the log lines");
	return { run, [cli, run] { return command_run(*cli, *run); } };
}

// The command has two modes that use different parts of this struct: from and options build a
// single image, lot plans a folder of them. output names a file in the first mode and a folder in
// the second.
struct image_cli {
	std::string module;
	std::string from;
	std::string output;
	image_options options;
	lot_plan lot;
};

// With --lot it writes a folder of dumps and prints a manifest; otherwise it builds one image from
// a description. Options of the mode not chosen are refused, not ignored.
int command_image(const image_cli &cli, const CLI::App &image)
{
	const module_desc &module = module_named(cli.module);
	// Counts are used because a given value can equal the default: "--seed 0" without --lot is
	// refused too.
	if (!image.count("--lot") &&
	    (image.count("--seed") || image.count("--faults") || image.count("--force")))
		throw input_error("--seed, --faults and --force belong to --lot");
	if (image.count("--lot")) {
		// --empty and --break fill vectors and --fix-checksums sets a flag, so their values show
		// whether they were used. --from is a plain string and needs the count.
		if (image.count("--from") || !cli.options.empty.empty() ||
		    !cli.options.broken.empty() || cli.options.fix_checksums)
			throw input_error(
				"--lot scatters the built-in sample and plants its own faults: "
				"--from, --empty, --break and --fix-checksums do not apply");
		/* The manifest is printed before the lot replaces the folder: without it, no lot. */
		write_lot(module, cli.lot, cli.output,
			  [](const json &manifest) { print_text(manifest.dump(1) + '\n'); });
		return 0;
	}
	const bool from_file = image.count("--from") != 0;
	// This name goes into error messages, so a fault in the description is reported against the
	// user's file or the built-in sample.
	const std::string source = from_file ? cli.from : "the built-in sample";
	const json description =
		parse_description(from_file ? read_text_file(cli.from, cli.from)
					    : std::string(sample_description(module)),
				  source);
	std::vector<uint8_t> bytes;
	// build_image is not given the source, so its description_error is caught to put the name in
	// front. parse_description receives source directly and stays outside the try.
	try {
		bytes = build_image(module, description, cli.options);
	} catch (const description_error &e) {
		throw input_error(source + ": " + e.what());
	}
	// The output is touched only after the whole image has been built; a faulty description leaves
	// an existing file as it was.
	replace_file(cli.output, bytes.data(), bytes.size());
	return 0;
}

command add_image_command(CLI::App &app)
{
	auto cli = std::make_shared<image_cli>();
	CLI::App *image =
		app.add_subcommand("image", "Build an EEPROM image from a JSON description");
	add_module(*image, cli->module);
	image->add_option("--from", cli->from, "JSON description (default: the built-in sample)");
	image->add_option("-o,--output", cli->output,
			  "Image file to write (with --lot: the folder)")
		->required();
	// A vector option would otherwise take the words after it as further values, and "--empty
	// BLOCK MODULE" would swallow the module name. --break has the same setting for the same
	// reason.
	image->add_option("--empty", cli->options.empty, "Leave BLOCK empty (repeatable)")
		->allow_extra_args(false)
		->type_name("BLOCK");
	image->add_option("--break", cli->options.broken,
			  "Store a wrong checksum for BLOCK (repeatable)")
		->allow_extra_args(false)
		->type_name("BLOCK");
	image->add_flag("--fix-checksums", cli->options.fix_checksums,
			"Compute every checksum, ignoring the description's \"checksum\" keys");
	image->add_option(
		     "--lot", cli->lot.count,
		     "Write N scattered dumps into the folder -o names; the manifest goes to stdout")
		->check(whole_number(UINT32_MAX));
	image->add_option("--seed", cli->lot.seed,
			  "Seed of the lot's scatter and faults (default 0)")
		->check(whole_number(UINT64_MAX));
	image->add_option("--faults", cli->lot.faults,
			  "Share of the lot's dumps with one planted fault (default 0.02)");
	image->add_flag(
		"--force", cli->lot.force,
		"With --lot: replace what the folder holds (a non-empty folder is refused)");
	return { image, [cli, image] { return command_image(*cli, *image); } };
}

struct lot_cli {
	std::string module;
	lot_options options;
	history::lot_history_options history;
};

int command_lot(lot_cli &cli, const CLI::App &lot)
{
	lot_options &options = cli.options;
	options.module = &module_named(cli.module);
	if (lot.count("--min-yield") && !lot.count("--limits"))
		throw input_error("--min-yield: needs --limits FILE");
	// The recorder is made here and not at registration, because the inputs it is given are known
	// only after the parse.
	options.record = history::lot_recorder(lot, cli.history, options.inputs, CAMHOST_VERSION);
	// std::cin is handed on because PATH may be "-", which stands for a list of paths on standard
	// input.
	return host_input([&] { return run_lot(options, std::cin); });
}

command add_lot_command(CLI::App &app)
{
	auto cli = std::make_shared<lot_cli>();
	lot_options &o = cli->options;
	// Set before the parse, so "--jobs N" replaces the core count. add_limits_command gets the
	// same default from the initializer in limits_cli.
	o.jobs = default_jobs();
	o.lib_dir = CAMHOST_LIB_DIR;
	CLI::App *lot = app.add_subcommand("lot", "Screen a production lot of MODULE's dumps");
	add_module(*lot, cli->module);
	lot->add_option("PATH", o.inputs, "Dump files, folders, or - for paths on stdin")
		->required();
	lot->add_option("--glob", o.glob, "File-name pattern for the files inside folders");
	lot->add_option("--outlier-mad", o.outlier_mad,
			"Outlier threshold in median absolute deviations (default 5)");
	lot->add_option("--jobs", o.jobs,
			"Dumps screened in parallel, 1 to 1024 (default: the cores)");
	lot->add_option("--jsonl", o.jsonl, "Write one JSON object per file to FILE");
	lot->add_option("--csv", o.csv, "Write one CSV row per file to FILE");
	lot->add_option("--html", o.html, "Write the lot's report page to FILE");
	lot->add_flag("--with-library", o.with_library,
		      "Run every dump through MODULE's plug-in and compare it with the decoder");
	add_lib_dir(*lot, o.lib_dir);
	lot->add_flag("--timing", o.timing,
		      "With --with-library: where a dump's time goes, on stderr");
	lot->add_option(
		"--dump-timeout", o.dump_timeout,
		"With --with-library: seconds a dump may take before it is stopped (default 20)");
	/* For the tests: alter the decoder's value of one field before comparing. */
	lot->add_option("--alter-decoder-field", o.alter_field)->group("");
	lot->add_option("--history", cli->history.url,
			"Record the lot in a history: sqlite:PATH, a PATH or a postgresql:// URI");
	lot->add_option("--lot-id", cli->history.lot_id,
			"With --history: the lot's id (default: the first input folder's name)");
	lot->add_option("--station", cli->history.station,
			"With --history: the screening station (default: the host name)");
	lot->add_flag("--replace", cli->history.replace,
		      "With --history: replace a recorded lot of this id whose contents differ");

	lot->add_option("--limits", o.limits,
			"Release the lot against the limits in FILE: bins, yield and a verdict");
	lot->add_option("--min-yield", o.min_yield,
			"With --limits: the yield in percent the lot needs to pass (default 100)");
	lot->add_option(
		"--summary", o.summary,
		"With --limits: write the bins, yield and per-limit statistics to FILE as JSON");
	lot->add_option(
		"--tests-csv", o.tests_csv,
		"With --limits: write the per-limit statistics to FILE as CSV, a row per limit");

	lot->add_option(
		"--baseline", o.baseline,
		"With --limits: compare each limit's quantity with the reference lot in PATH "
		"(a folder or file): median shift, spread ratio, Mann-Whitney p");
	return { lot, [cli, lot] { return command_lot(*cli, *lot); } };
}

// The initializers serve as the option defaults: they run when add_limits_command creates the
// struct, before the parse.
struct limits_cli {
	std::string module;
	std::vector<std::string> inputs;
	std::string output;
	double k = kDefaultLimitK;
	int64_t jobs = default_jobs();
};

command add_limits_command(CLI::App &app)
{
	auto cli = std::make_shared<limits_cli>();
	CLI::App *limits = app.add_subcommand(
		"limits",
		"Propose test limits for MODULE from a golden lot (median +/- K robust sigmas)");
	add_module(*limits, cli->module);
	limits->add_option("PATH", cli->inputs, "Dump files, folders, or - for paths on stdin")
		->required();
	limits->add_option("-o,--output", cli->output, "Limits file to write")->required();
	limits->add_option("--k", cli->k,
			   "Width of the limits in robust sigmas, 1.4826 MAD (default 6)");
	limits->add_option("--jobs", cli->jobs,
			   "Dumps screened in parallel, 1 to 1024 (default: the cores)");
	// The module name is looked up when the command runs, since the string is still empty when
	// this lambda is made.
	return { limits, [cli] {
			return run_limits(module_named(cli->module), cli->inputs, cli->output,
					  cli->k, cli->jobs, std::cin);
		} };
}

command add_schema_command(CLI::App &app)
{
	auto name = std::make_shared<std::string>();
	CLI::App *schema = app.add_subcommand("schema", "Print the JSON Schema of a camhost input");
	schema->add_option(
		      "NAME", *name,
		      "What the schema describes: limits, or description (camhost image --from)")
		->required()
		->check(CLI::IsMember({ "limits", "description" }));
	/* CLI11 keeps a reference to *name: the run holds it alive. */
	return { schema, [name] {
			// Two names are enough for this choice because IsMember admits no others. A third
			// schema needs a change in both places, or its name would print the limits schema.
			print_text((*name == "description" ? description_schema() : limits_schema())
					   .dump(2) +
				   '\n');
			return 0;
		} };
}

struct describe_cli {
	std::string module;
	describe_args describe;
};

command add_describe_command(CLI::App &app)
{
	auto cli = std::make_shared<describe_cli>();
	CLI::App *describe = app.add_subcommand(
		"describe", "Write the JSON description of a dump, or list how two dumps differ");
	add_module(*describe, cli->module);
	// FILE is not marked required, because --diff brings its own two files and the command can
	// then be used without it.
	describe->add_option("FILE", cli->describe.file, "EEPROM dump");
	describe->add_option("-o,--output", cli->describe.output,
			     "Description file to write (default: standard output)");
	// Takes exactly two values, A and then B, so "--diff a.bin b.bin" is complete and one name
	// alone is a parse error.
	describe->add_option("--diff", cli->describe.diff,
			     "List field by field how dump A differs from B")
		->expected(2);
	return { describe,
		 [cli] { return command_describe(module_named(cli->module), cli->describe); } };
}

struct check_cli {
	std::string module;
	std::string check_file;
	bool as_json = false;
};

// Reads the part of the file the layout covers, reports on its blocks and gives the verdict as the
// exit status. A file that is too short is bad input and throws, so it is not confused with a
// complete image that fails the check.
int command_check(const check_cli &cli)
{
	const module_desc &module = module_named(cli.module);
	/* The size from stat; only the bytes the host reads are read. */
	const uint64_t size = regular_file_size(cli.check_file, cli.check_file);
	const uint32_t needed = module.layout->image_bytes;
	if (size < needed)
		throw input_error(cli.check_file + " has " + std::to_string(size) + " bytes; a " +
				  module.layout->title + " image has " + std::to_string(needed));
	const std::vector<uint8_t> image =
		read_file_range(cli.check_file, cli.check_file, 0, needed);
	json report = check_report_json(module, image);
	report["file"] = cli.check_file;
	report["bytes"] = size;
	// A longer file is accepted. The note is added to the report before printing, so that both
	// output forms are made from a report that has it.
	if (size > needed)
		report["note"] =
			"only the first " + std::to_string(needed) + " bytes are read by the host";
	print(report, cli.as_json, cli.as_json ? "" : check_text(report));
	// 1 means the image was read and found invalid, which scripts can tell from the 2 of bad
	// input.
	return report["valid"].get<bool>() ? 0 : 1;
}

command add_check_command(CLI::App &app)
{
	auto cli = std::make_shared<check_cli>();
	CLI::App *check = app.add_subcommand("check", "Explain every block of an EEPROM image");
	add_module(*check, cli->module);
	check->add_option("FILE", cli->check_file, "EEPROM image")->required();
	check->add_flag("--json", cli->as_json, "Print the report as JSON");
	return { check, [cli] { return command_check(*cli); } };
}

command add_fields_command(CLI::App &app)
{
	// The struct is local because the whole command fits in the lambda below, with no separate
	// command_ function that needs the type.
	struct fields_cli {
		std::string module;
		bool as_json = false;
	};
	auto cli = std::make_shared<fields_cli>();
	CLI::App *fields =
		app.add_subcommand("fields", "List the OTP fields of MODULE's family, one a line");
	add_module(*fields, cli->module);
	fields->add_flag("--json", cli->as_json, "Print the fields as a JSON array");
	return { fields, [cli] {
			const family_layout &layout = *module_named(cli->module).layout;
			print_text(cli->as_json ? fields_json(layout).dump(2) + '\n'
						: fields_text(layout));
			return 0;
		} };
}

command add_modules_command(CLI::App &app)
{
	CLI::App *modules = app.add_subcommand("modules", "List the module names, one a line");
	return { modules, [] {
			// The names come from all_modules, the list the MODULE validator shows in its help.
			std::string names;
			for (const module_desc &m : all_modules())
				names += std::string(m.name) + '\n';
			print_text(names);
			return 0;
		} };
}

command add_actuator_command(CLI::App &app)
{
	// lib_dir gets its default in the initializer, so it is set before add_lib_dir binds it.
	struct actuator_cli {
		std::string actuator_name;
		std::string lib_dir = CAMHOST_LIB_DIR;
		bool as_json = false;
	};
	auto cli = std::make_shared<actuator_cli>();
	CLI::App *actuator = app.add_subcommand("actuator", "Show an actuator driver table");
	// This command takes no MODULE: the actuator is looked up by its own name. NAME has no
	// validator, so a wrong one is found when load_actuator runs, not during the parse.
	actuator->add_option("NAME", cli->actuator_name, "Actuator name (libactuator_NAME.so)")
		->required();
	add_lib_dir(*actuator, cli->lib_dir);
	actuator->add_flag("--json", cli->as_json, "Print the table as JSON");
	return { actuator, [cli] {
			const loaded_actuator a = load_actuator(cli->lib_dir, cli->actuator_name);
			const json report = { { "name", a.name },
					      { "library", a.library },
					      { "layout", a.name_field },
					      { "table", describe_table(*a.table) } };
			print(report, cli->as_json, cli->as_json ? "" : actuator_text(report));
			return 0;
		} };
}

/* The history belongs to history/: its options and its run are its own. */
command add_history_command(CLI::App &app)
{
	// One options object serves both calls: the parse fills it through the reference given at
	// registration, and the run reads it through the captured pointer.
	auto options = std::make_shared<history::query_options>();
	// The local variable does not hide the namespace history, since a name in front of :: is
	// looked up among namespaces and types only.
	CLI::App *history = history::add_history_command(app, *options);
	return { history, [options] { return history::run_history_command(*options); } };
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
	// Clang's __VERSION__ already names the compiler, while GCC's starts with the number. That is
	// why the other branch joins "GCC " to it.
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
	// No argument at all, or an option such as --help, is left to CLI11. An empty first argument
	// has '\0' as its first character and is therefore treated as an unknown command.
	if (argc < 2 || argv[1][0] == '-')
		return;
	std::string known;
	// The overload with a filter goes through the registered subcommands. Without one, CLI11
	// returns those already parsed, and this runs before the parse, so the list would be empty.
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
	// fputs prints the message as it stands, so a percent sign in a file name is not taken for a
	// format.
	fputs(f.message.c_str(), stderr);
	return f.status;
}

} // namespace

// Registers the subcommands, parses the command line, then runs the one that was chosen. Parsing
// and running have separate try blocks because CLI11 reports --help and --version as exceptions
// too, and those must end in success.
int main(int argc, char **argv)
{
	CLI::App app(
		"camhost: the camera sensor host on a workstation, for a module's EEPROM library",
		"camhost");
	// Exactly one subcommand must be given; the loop that picks the command to run relies on this.
	app.require_subcommand(1);
	app.set_version_flag("--version", version_text(), "Print the version and the build");
	app.footer("Modules: " + module_names());
	// The array is declared after app, so it is destroyed first and its pointers into app do not
	// outlive it. Registration must also be complete before refuse_unknown_command, which compares
	// the first word with the registered names.
	const command commands[] = {
		add_run_command(app),	   add_image_command(app),   add_lot_command(app),
		add_limits_command(app),   add_schema_command(app),  add_describe_command(app),
		add_check_command(app),	   add_fields_command(app),  add_modules_command(app),
		add_actuator_command(app), add_history_command(app),
	};

	try {
		// Its input_error is not a CLI::ParseError, so it goes past the first handler to the
		// catch-all and report_failure.
		refuse_unknown_command(app, argc, argv);
		app.parse(argc, argv);
	} catch (const CLI::ParseError &e) {
		if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
			/* --help, --help-all, --version: their text must reach the reader. */
			const int status = app.exit(e);
			// The text may still sit in the stream's buffer, and a full disk or closed output can
			// show up only when it is flushed. The stream is therefore tested after the flush.
			std::cout.flush();
			if (!std::cout) {
				fprintf(stderr, "camhost: cannot write to standard output\n");
				return kExitOutputFailed;
			}
			return status;
		}
		// Real parse errors do not go through app.exit: the message gets camhost's own prefix and
		// the status is kExitBadInput instead of CLI11's code for the error.
		fprintf(stderr, "camhost: %s\n", e.what());
		return kExitBadInput;
	} catch (...) {
		return report_failure(std::current_exception());
	}

	try {
		// A CLI::App converts to true once it has been parsed, so this finds the subcommand named
		// on the command line.
		for (const command &c : commands)
			if (*c.app)
				return c.run();
		// A successful parse guarantees one subcommand, so getting here means a parsed subcommand
		// has no entry in commands. That is reported as an internal error.
		return kExitInternal;
	} catch (...) {
		return report_failure(std::current_exception());
	}
}

// SPDX-License-Identifier: Apache-2.0
#include "camhost/lot/limits.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "camhost/io/file_io.h"
#include "camhost/image/image_builder.h"
#include "camhost/io/input_error.h"
#include "camhost/io/interrupt.h"
#include "camhost/lot/lot_stats.h"
#include "camhost/io/output_file.h"

namespace camhost {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Reads test limits from JSON, describes that format as a schema, and derives new limits from a
// screened lot. parse_limits checks the file's outer members, then hands each entry to
// parse_entry, which fetches typed members through an entry_reader that names the entry in its
// errors; the first problem ends the reading with an exception. In the other direction run_limits
// screens the lot, propose_limits turns each quantity's median and spread into a low and a high,
// and the JSON goes out through output_file.
constexpr const char *kEntryKeys[] = { "name", "low", "high", "unit", "severity" };

/* Every quantity's name or unit over every family, once each, for the schema. */
std::vector<std::string> across_families(std::string lot_quantity::*member)
{
	// The linear search keeps the order of first appearance, which a sorted set would lose.
	std::vector<std::string> items;
	for (const family_layout *layout : all_families())
		for (const lot_quantity &q : lot_quantities(*layout))
			if (std::find(items.begin(), items.end(), q.*member) == items.end())
				items.push_back(q.*member);
	return items;
}

/* A JSON value as the reader wrote it, for messages. */
std::string shown(const json &value)
{
	// Invalid UTF-8 is replaced, because the default handler would throw an exception of its own
	// while the message is being built.
	return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

/* Three significant digits of a scale s: steps of 10^(floor(log10 s) - 2). */
int step_exponent(double scale)
{
	// The scale must be above zero, since the logarithm of zero has no int value. For 0.0234 the
	// logarithm is about -1.63, its floor -2 and the result -4: steps of 0.0001.
	return static_cast<int>(std::floor(std::log10(scale))) - 2;
}

/* value to a whole number of steps of 10^exponent, rounded by to_whole (floor or ceil). */
template <class ToWhole> double rounded(double value, int exponent, ToWhole to_whole)
{
	/* Exact for the exponents limits meet (|exponent| <= 22). */
	double p = 1;
	for (int i = 0; i < std::abs(exponent); i++)
		p *= 10;
	/* n / 10^-e rather than n * 10^e: the nearest double to the decimal. */
	return exponent < 0 ? to_whole(value * p) / p : to_whole(value / p) * p;
}

// Reads one entry's members and turns each problem into an input_error that says where it is. It
// keeps references to the source name and the JSON value, so both must outlive it.
class entry_reader
{
public:
	entry_reader(const std::string &source, size_t index, const json &entry)
		: source_(source), index_(index), entry_(entry)
	{}

	[[noreturn]] void fail(const std::string &problem) const
	{
		std::string where = source_ + ": limits[" + std::to_string(index_) + "]";
		// fail also serves entries that are not objects or have no usable name, so the name is
		// looked up only once it is known to be there.
		if (entry_.is_object() && entry_.contains("name") && entry_["name"].is_string())
			where += " (" + entry_["name"].get<std::string>() + ")";
		throw input_error(where + ": " + problem);
	}

	/* The member key, which is must accept; type names that kind in the message ("a string"). */
	const json &member(const char *key, bool (json::*is)() const noexcept,
			   const char *type) const
	{
		// The entry is const, so [] cannot create a missing key and requires that it exists.
		if (!entry_.contains(key))
			fail(std::string("no \"") + key + "\"");
		const json &v = entry_[key];
		if (!(v.*is)())
			fail(std::string("\"") + key + "\" must be " + type + ", found " +
			     shown(v));
		return v;
	}

	std::string text(const char *key) const
	{
		return member(key, &json::is_string, "a string").get<std::string>();
	}

	double number(const char *key) const
	{
		const json &v = member(key, &json::is_number, "a number");
		const double d = v.get<double>();
		if (!std::isfinite(d))
			fail(std::string("\"") + key + "\" must be finite, found " + shown(v));
		return d;
	}

private:
	const std::string &source_;
	size_t index_;
	const json &entry_;
};

test_limit parse_entry(const std::vector<lot_quantity> &quantities, const module_desc &module,
		       const entry_reader &entry, const json &value)
{
	// This comes before the key loop because items() on an array yields its indices as keys, and
	// the message would then be about an unknown key.
	if (!value.is_object())
		entry.fail("expected an object, found " + shown(value));
	for (const auto &[key, item] : value.items())
		if (std::find(std::begin(kEntryKeys), std::end(kEntryKeys), key) ==
		    std::end(kEntryKeys))
			entry.fail("unknown key \"" + key +
				   "\" (keys: name, low, high, unit, severity)");
	test_limit limit;
	limit.name = entry.text("name");
	const auto q = std::find_if(quantities.begin(), quantities.end(),
				    [&](const lot_quantity &lq) { return lq.name == limit.name; });
	if (q == quantities.end())
		entry.fail(std::string("not a quantity of a ") + module.layout->title + " lot");
	// The index is right only if quantities came from lot_quantities of the module's own layout,
	// in that order, as parse_limits arranges.
	limit.quantity = static_cast<size_t>(q - quantities.begin());
	limit.low = entry.number("low");
	limit.high = entry.number("high");
	// Equal limits are accepted: propose_limits writes them for a quantity without spread.
	if (limit.low > limit.high)
		entry.fail("low " + number_text(limit.low) + " is above high " +
			   number_text(limit.high));
	limit.unit = entry.text("unit");
	// Units are compared, never converted, so low and high are taken as they stand in the
	// quantity's own unit.
	if (limit.unit != q->unit)
		entry.fail("unit \"" + limit.unit + "\" is not the quantity's, \"" + q->unit +
			   "\"");
	const std::string severity = entry.text("severity");
	if (severity != "fail" && severity != "warn")
		entry.fail("severity \"" + severity + "\" is neither \"fail\" nor \"warn\"");
	limit.fails = severity == "fail";
	return limit;
}

} // namespace

// The checks go from the outside in, each relying on the one before. An empty limits array is
// accepted and gives an empty list.
std::vector<test_limit> parse_limits(const module_desc &module, const std::string &text,
				     const std::string &source)
{
	const json file = parse_description(text, source);
	if (!file.is_object())
		throw input_error(source +
				  ": expected an object with \"module\" and \"limits\", found " +
				  shown(file).substr(0, 40));
	for (const auto &[key, item] : file.items())
		if (key != "module" && key != "limits")
			throw input_error(source + ": unknown key \"" + key +
					  "\" (keys: module, limits)");
	if (!file.contains("module") || !file["module"].is_string())
		throw input_error(source + ": \"module\" must be the module's name, a string");
	const std::string named = file["module"];
	if (named != module.name)
		throw input_error(source + ": limits for module " + named + ", not " + module.name);
	if (!file.contains("limits") || !file["limits"].is_array())
		throw input_error(source + ": \"limits\" must be an array");
	const std::vector<lot_quantity> quantities = lot_quantities(*module.layout);
	std::vector<test_limit> limits;
	std::set<std::string> names;
	for (size_t i = 0; i < file["limits"].size(); i++) {
		const json &value = file["limits"][i];
		const entry_reader entry(source, i, value);
		test_limit limit = parse_entry(quantities, module, entry, value);
		// insert reports false for a name already seen. Since parse_entry runs first, a repeated
		// entry with another fault is reported for that fault.
		if (!names.insert(limit.name).second)
			entry.fail("a second limit on the same quantity");
		limits.push_back(std::move(limit));
	}
	return limits;
}

std::vector<test_limit> read_limits(const module_desc &module, const std::string &path)
{
	return parse_limits(module, read_text_file(path, path), path);
}

// The schema is looser than parse_limits: it allows names and units of every family for any
// module, and does not tie a unit to its quantity, compare low with high or refuse a repeated
// name.
ordered_json limits_schema()
{
	ordered_json modules = ordered_json::array();
	for (const module_desc &m : all_modules())
		modules.push_back(m.name);
	ordered_json entry;
	entry["type"] = "object";
	entry["required"] = kEntryKeys;
	entry["additionalProperties"] = false;
	entry["properties"]["name"]["enum"] = across_families(&lot_quantity::name);
	entry["properties"]["low"]["type"] = "number";
	entry["properties"]["high"]["type"] = "number";
	entry["properties"]["unit"]["enum"] = across_families(&lot_quantity::unit);
	entry["properties"]["severity"]["enum"] = { "fail", "warn" };
	ordered_json schema;
	schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
	schema["title"] = "camhost limits";
	schema["description"] =
		"Test limits of one module's lot, for camhost lot MODULE PATH... --limits FILE";
	schema["type"] = "object";
	schema["required"] = { "module", "limits" };
	schema["additionalProperties"] = false;
	schema["properties"]["module"]["enum"] = modules;
	schema["properties"]["limits"]["type"] = "array";
	schema["properties"]["limits"]["items"] = entry;
	return schema;
}

ordered_json propose_limits(const module_desc &module, const std::vector<dump_summary> &dumps,
			    double k)
{
	const std::vector<lot_quantity> quantities = lot_quantities(*module.layout);
	ordered_json limits = ordered_json::array();
	for (size_t q = 0; q < quantities.size(); q++) {
		const quantity_stats s = describe_values(quantity_values(dumps, q));
		// A quantity without values has no median to build on, so it gets no entry; parse_limits
		// does not require one.
		if (s.count == 0)
			continue;
		const double scale = kMadToSigma * s.mad;
		double low = s.median, high = s.median;
		/* No spread at all: the limits are the one value the lot holds. */
		if (scale > 0) {
			/* Codes and gains are whole numbers: their limits are too. */
			const int e = quantities[q].unit == "ratio"
					      ? step_exponent(scale)
					      : std::max(step_exponent(scale), 0);
			// Floor below and ceil above both move away from the median. For a ratio with median
			// 0.61, MAD 0.01 and k 6, the scale is 0.014826 and the step 0.0001, so 0.521044
			// becomes 0.521 and 0.698956 becomes 0.699.
			low = rounded(s.median - k * scale, e,
				      [](double v) { return std::floor(v); });
			high = rounded(s.median + k * scale, e,
				       [](double v) { return std::ceil(v); });
		}
		limits.push_back({ { "name", quantities[q].name },
				   { "low", low },
				   { "high", high },
				   { "unit", quantities[q].unit },
				   { "severity", "fail" } });
	}
	return { { "module", module.name }, { "limits", limits } };
}

int run_limits(const module_desc &module, const std::vector<std::string> &inputs,
	       const std::string &output, double k, int64_t jobs, std::istream &paths_in)
{
	// The negated comparison also refuses NaN; infinity passes it and needs the second test.
	if (!(k > 0) || !std::isfinite(k))
		throw input_error("--k: expected a positive finite number, found " +
				  number_text(k));
	lot_options options;
	options.module = &module;
	options.inputs = inputs;
	options.jobs = jobs;
	// screen_lot checks the range of jobs itself, before it gathers the inputs.
	const std::vector<dump_summary> dumps = screen_lot(options, paths_in);
	std::vector<std::string> files;
	for (const dump_summary &d : dumps)
		if (d.is_dump)
			files.push_back(d.path);
	if (files.empty())
		throw input_error("no dump found: none of the " + std::to_string(dumps.size()) +
				  " files is a " + module.layout->title + " image of " +
				  module.name);
	const output_name name{ "-o", output };
	check_outputs(std::span(&name, 1), files, module.layout->image_bytes);
	// The whole text is made before the temporary file exists, so a failure in the statistics
	// leaves nothing on disk to remove.
	const std::string text = propose_limits(module, dumps, k).dump(2) + "\n";
	interrupt_guard interrupts;
	// Set before output_file creates its temporary file, so that an interruption at any later
	// point finds the cleanup in place.
	interrupts.set_cleanup([] { remove_pending_outputs(); });
	output_file file(name);
	file.write(text);
	// commit_outputs only renames: without finish, text still in the buffer would be missing from
	// the file put in place.
	file.finish();
	output_file *const files_written[] = { &file };
	commit_outputs(files_written);
	return 0;
}

} // namespace camhost

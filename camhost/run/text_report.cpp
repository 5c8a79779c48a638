// SPDX-License-Identifier: Apache-2.0
#include "camhost/run/text_report.h"

#include "actuator/actuator_driver_table.h"
#include "model/modules.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace camhost {

using nlohmann::json;

namespace {

// Collects a report line by line in one string. The three report functions each own one and hand
// it by reference to the helpers, so the order of the calls is the order of the lines.
class text_out
{
public:
	/* Any length: a line holds a whole path, however long. */
	template <typename... Args> void line(fmt::format_string<Args...> format, Args &&...args)
	{
		fmt::format_to(std::back_inserter(text_), format, std::forward<Args>(args)...);
		// The line break is added here alone, so callers' formats carry none.
		text_ += '\n';
	}
	// A reference into the object: the report functions return a std::string by value, which
	// copies the text before their text_out goes away.
	const std::string &str() const { return text_; }

private:
	std::string text_;
};

std::string s(const json &v)
{
	// dump on a string would give it with its JSON quotes and escapes, so strings are taken out
	// bare; 12 gives 12 and a list gives its JSON form.
	return v.is_string() ? v.get<std::string>() : v.dump();
}

/* What a report shows for a value it lacks: said, never shown as 0. */
constexpr char kMissing[] = "missing";

/* An integer, or a number to six significant digits. */
std::string number(const json &v)
{
	// Integers go first because six significant digits would round them: 1234567 would come out as
	// 1.23457e+06.
	if (v.is_number_integer())
		return v.dump();
	return v.is_number() ? fmt::format("{:.6g}", v.get<double>()) : kMissing;
}

/* "0x07" */
std::string hex2(const json &v)
{
	// Two digits are the least, not the most: 7 gives 0x07 and 300 gives 0x12c.
	return v.is_number_integer() ? fmt::format("0x{:02x}", v.get<int64_t>()) : kMissing;
}

std::string fixed(const json &v, int places)
{
	// The inner braces take places as the precision, so 0.5 with 2 places gives 0.50. Integers are
	// accepted too and shown with the same decimals.
	return v.is_number() ? fmt::format("{:.{}f}", v.get<double>(), places) : kMissing;
}

/* For the report's choices, not shown: a count or flag the report lacks counts as 0. */
bool nonzero(const json &v)
{
	// The type test has to come first: a null compares unequal to 0 and would otherwise count as
	// nonzero.
	return v.is_number() && v != 0;
}

/* The list's values, each as show gives it, between separators. */
template <typename Show = std::string (*)(const json &)>
std::string joined(json &list, const char *separator = " ", Show show = s)
{
	std::string text;
	// A null list has nothing to iterate, so a list the report lacks gives an empty text.
	for (json &v : list)
		text += (text.empty() ? "" : separator) + show(v);
	return text;
}

/* A long list in rows of 16, each row indented like the report's sub-lines. */
void wrapped(text_out &out, const std::string &title, json &list)
{
	out.line("  {}", title);
	// A list of 40 gives rows starting at 0, 16 and 32, the last one holding 8 values; an empty or
	// null list leaves the title alone.
	for (size_t at = 0; at < list.size(); at += 16) {
		std::string row;
		for (size_t k = at; k < list.size() && k < at + 16; k++)
			row += (row.empty() ? "" : " ") + s(list[k]);
		out.line("    {}", row);
	}
}

/* The head of a table of grid rows; what: "channel" or "map". */
void grid_head(text_out &out, const char *what)
{
	// The column positions are spelled out by hand to match the widths in grid_row (7, three times
	// 7, 27, 5); change both together.
	out.line("  {:<7}     min     max  centre  corners                     falloff", what);
}

void grid_row(text_out &out, const char *label, json &g)
{
	// Looking up a key in a null g turns it into an object, so a grid the report lacks still gets
	// its row, with each number shown as missing and the corners blank.
	out.line("  {:<7} {:>7} {:>7} {:>7}  {:<27} {:>5}", label, number(g["min"]),
		 number(g["max"]), number(g["centre"]), joined(g["corners"], " ", number),
		 fixed(g["falloff"], 2));
}

void tuning_line(text_out &out, const char *label, json &t)
{
	// Must come before the lookups, which would turn the null into an object and print a line of
	// missing values.
	if (t.is_null())
		return;
	out.line("  {:<7} initial code {}, region 0 code_per_step {}, qvalue {}, total steps {}",
		 label, number(t["initial_code"]), number(t["region0"]["code_per_step"]),
		 number(t["region0"]["qvalue"]), s(t["total_steps"]));
}

/* A record section the library left as it was: its zeros are no calibration. */
constexpr const char *kNotWritten = "not written (block invalid)";

bool written(json &section)
{
	// Only an explicit false means not written. A section without the flag, or a null one, counts
	// as written, and a flag that is not a boolean makes get throw.
	return !section.contains("written") || section["written"].get<bool>();
}

/* A value of a check report as its values line shows it; style "02x": in hex. */
std::string value_text(json &v, std::string_view style)
{
	// For example, raw 1536 with value 1.5 gives 1.500000 (1536).
	if (v.is_object()) /* a scaled value: {raw, value} */
		return fixed(v["value"], 6) + " (" + number(v["raw"]) + ")";
	if (v.is_array())
		return joined(v);
	if (v.is_string())
		return v.get<std::string>();
	// The style acts on plain numbers only, and no 0x is added: 7 gives 07, so that the report
	// text can supply its own prefix.
	if (style == "02x")
		return v.is_number_integer() ? fmt::format("{:02x}", v.get<int64_t>()) : kMissing;
	return number(v);
}

/* The block's report text with each {name} or {name:style} replaced by that value. */
std::string filled(std::string_view text, json &values)
{
	std::string line;
	for (size_t at = 0; at < text.size();) {
		const size_t open = text.find('{', at);
		// A missing opening brace carries npos over to close, so the one test below covers both a
		// text without places and a brace that is never closed.
		const size_t close = open == std::string_view::npos ? open : text.find('}', open);
		// No complete place is left: the rest is copied as it stands, an unclosed brace included.
		if (close == std::string_view::npos) {
			line += text.substr(at);
			break;
		}
		// Traced with "id {x:02x}!" and x = 10: "id " is copied here, the place splits into name x
		// and style 02x, 0a is added, and the next round copies "!".
		line += text.substr(at, open - at);
		const std::string_view place = text.substr(open + 1, close - open - 1);
		const size_t colon = place.find(':');
		// Without a colon, substr with npos takes the whole place as the name.
		const std::string name(place.substr(0, colon));
		const std::string_view style = colon == std::string_view::npos
						       ? std::string_view()
						       : place.substr(colon + 1);
		line += values.contains(name) ? value_text(values[name], style) : kMissing;
		// Scanning goes on behind the place in the source text, so braces inside an inserted value
		// are not expanded again.
		at = close + 1;
	}
	return line;
}

/* A list longer than this is wrapped under its label rather than shown in a line. */
constexpr uint32_t kShortList = 16;

/*
 * A block's values in check's text, by the description: its report line
 * (or each single value as "name value"), then its grids as a table and
 * its long lists wrapped.
 */
void block_values(text_out &out, const family_layout &layout, const layout_block &block, json &v)
{
	// The description lists the fields of all blocks together; those whose key equals this one
	// belong to the block.
	const std::string_view key = block.field_key();
	if (block.report) {
		out.line("  values    {}", filled(block.report, v));
	} else {
		std::string line;
		// A single value the report lacks is named and shown as missing, whereas the loop over
		// grids and long lists below passes over absent fields.
		for (const layout_field &f : layout.fields)
			if (key == f.key && f.count == 1)
				line += (line.empty() ? "" : ", ") + std::string(f.name) + " " +
					(v.contains(f.name) ? value_text(v[f.name], {}) : kMissing);
		if (!line.empty())
			out.line("  values    {}", line);
	}
	// Set once the heading is out, so that all grids of the block share one table; the first grid
	// found decides the heading's word.
	bool table = false;
	for (const layout_field &f : layout.fields) {
		if (key != f.key || !v.contains(f.name))
			continue;
		const char *label = f.label ? f.label : f.name;
		// Nonzero columns mark a grid. This is tested before the length, so a grid becomes a table
		// row and is not also wrapped as a long list.
		if (f.grid.columns) {
			if (!table)
				grid_head(out, f.grid.channels > 1 ? "channel" : "map");
			table = true;
			grid_row(out, label, v[f.name]);
		} else if (f.count > kShortList && f.encoding != field_encoding::bytes) {
			// A list of 16 gets no rows here, one of 17 gets two. Byte fields are left out
			// whatever their length.
			wrapped(out, label, v[f.name]);
		}
	}
}

} // namespace

// Sections tested with contains are optional and leave no line when absent; the others are always
// printed. Flags read with get<bool> must be present wherever their branch is reached, because get
// throws on a null instead of assuming false.
std::string run_text(const json &report, bool brief)
{
	/* a copy whose lookups of a missing key give null, which the text says is missing */
	json r = report;
	text_out out;
	out.line("camhost run {} ({})", s(r["module"]), s(r["kind"]));
	out.line("  library  {}", s(r["library"]));
	// References such as this one stay valid while later lookups add keys, because json keeps its
	// objects in a std::map.
	json &image = r["image"];
	// The path and the space before it appear only if the key exists; contains is asked before the
	// lookup, which would itself create the key.
	out.line("  image    {}{}{}, {} bytes", s(image["source"]),
		 image.contains("path") ? " " : "",
		 image.contains("path") ? s(image["path"]) : std::string(), number(image["bytes"]));
	for (const auto &[key, value] : r["properties"].items())
		out.line("  property {}={}", key, s(value));
	if (brief) {
		/* The read trace also names each map and its register writes. */
		const auto is_read = [](json &step) { return s(step).rfind("read ", 0) == 0; };
		// rfind from position 0 is a test for the prefix: "read 4" counts, "map read 4" does not.
		// A null trace counts as 0.
		const size_t reads =
			size_t(std::count_if(r["read"].begin(), r["read"].end(), is_read));
		out.line("host steps     {} power-up, {} read, {} power-down; {} OTP bytes "
			 "handed to the library",
			 r["power_up"].size(), reads, r["power_down"].size(),
			 number(r["otp_bytes"]));
	} else {
		out.line("power up");
		for (json &step : r["power_up"])
			out.line("  {}", s(step));
		out.line("EEPROM read");
		for (json &step : r["read"])
			out.line("  {}", s(step));
		out.line("  {} OTP bytes handed to the library", number(r["otp_bytes"]));
		out.line("power down");
		for (json &step : r["power_down"])
			out.line("  {}", s(step));
	}

	// contains only tells the truth as long as nothing has looked the key up in r, since a lookup
	// inserts it as null.
	if (r.contains("blocks"))
		out.line("blocks         {}", joined(r["blocks"], ", ", [](json &b) {
				 return s(b["name"]) + " " + s(b["status"]);
			 }));
	json &id = r["identity"];
	if (id.contains("module_id"))
		out.line("identity       module {}, made {} ({})", hex2(id["module_id"]),
			 s(id["date"]), s(id["source"]));
	else
		out.line("identity       {}", s(id["source"]));
	json &c = r["calib_items"];
	// These flags have to be numbers in the report: number would show a JSON true as missing.
	out.line("calib items    is_afc {}, is_wbc {}, is_lsc {}, is_dual {} "
		 "(is_insensor {}, is_dpc {}, is_ois {})",
		 number(c["is_afc"]), number(c["is_wbc"]), number(c["is_lsc"]),
		 number(c["is_dual"]), number(c["is_insensor"]), number(c["is_dpc"]),
		 number(c["is_ois"]));
	json &wb = r["white_balance"];
	if (!written(wb))
		out.line("white balance  {}", kNotWritten);
	else
		out.line("white balance  R/Gr {}, B/Gr {}, Gr/Gb {}{}", fixed(wb["r_over_gr"], 6),
			 fixed(wb["b_over_gr"], 6), fixed(wb["gr_over_gb"], 6),
			 wb["copies_equal"].get<bool>() ? "" : " (the 16 copies differ)");
	if (r.contains("af")) {
		json &af = r["af"];
		// Both are read up front because an unwritten section also needs calibrated, to add that
		// the record holds 0xffff.
		const bool shown = written(af), calibrated = af["calibrated"].get<bool>();
		if (!shown)
			out.line("AF codes       {}{}", kNotWritten,
				 calibrated ? "" : "; the record holds 0xffff");
		else if (calibrated)
			out.line("AF codes       macro {}, infinity {}, starting {}",
				 number(af["macro_dac"]), number(af["infinity_dac"]),
				 number(af["starting_dac"]));
		else
			out.line("AF codes       none (0xffff)");
	}
	json &lsc = r["lens_shading"];
	if (!written(lsc)) {
		out.line("lens shading   {}", kNotWritten);
	} else {
		out.line("lens shading   mesh sizes {}, tables {}", joined(lsc["mesh_size"]),
			 lsc["tables_identical"].get<bool>() ? "identical" : "differ");
		grid_head(out, "channel");
		// The first of each pair is the label shown, the second the key in the report.
		for (const auto &[label, key] :
		     { std::pair{ "R", "r" }, { "Gr", "gr" }, { "Gb", "gb" }, { "B", "b" } })
			grid_row(out, label, lsc[key]);
	}
	// The order matters: r["pdaf"] would insert a null that written accepts, and the else branch
	// would then find the key and print a table of missing values. The short circuit keeps an
	// absent section absent; dual_aec below relies on the same.
	if (r.contains("pdaf") && !written(r["pdaf"])) {
		out.line("PDAF           {}", kNotWritten);
	} else if (r.contains("pdaf")) {
		json &p = r["pdaf"];
		out.line("PDAF           version {}, map {} x {}, extra {}", number(p["version"]),
			 number(p["width"]), number(p["height"]), joined(p["extra"]));
		grid_head(out, "map");
		grid_row(out, "left", p["left"]);
		grid_row(out, "right", p["right"]);
		wrapped(out, "conversion coefficients (best " + s(p["best_coefficient"]) + ")",
			p["coefficients"]);
	}
	if (r.contains("dual_aec") && !written(r["dual_aec"])) {
		out.line("dual AEC       {}", kNotWritten);
	} else if (r.contains("dual_aec")) {
		json &a = r["dual_aec"];
		out.line("dual AEC       brightness ratio {}, master gain {} / {} lines, aux gain "
			 "{} / {} lines",
			 number(a["brightness_ratio"]), number(a["ref_master_gain"]),
			 number(a["ref_master_linecount"]), number(a["ref_aux_gain"]),
			 number(a["ref_aux_linecount"]));
	}
	json &act = r["actuator"];
	json &adj = act["adjustment"];
	// A missing name reads as null too. The adjustment and export lines further down are printed
	// with or without an actuator.
	if (act["name"].is_null()) {
		out.line("actuator       none");
	} else {
		out.line("actuator       {} ({}-byte name layout{})", s(act["name"]),
			 number(act["layout"]),
			 act["layout"] == 64 ? ", converted to the 70-byte layout" : "");
		// A report may hold either tuning, both or none; tuning_line writes nothing for a null
		// one.
		tuning_line(out, "before", act["before"]);
		tuning_line(out, "after", act["after"]);
	}
	if (adj["called"].get<bool>())
		out.line("  AF adjustment returned {} ({})", number(adj["result"]),
			 adj["result"] == 1 ? "done" : "tuning rejected");
	else
		out.line("  no AF adjustment in this library");
	out.line("exports to     {}", s(r["export_dir"]));
	if (r["exports"].empty())
		out.line("  none");
	for (json &e : r["exports"]) {
		// A null size marks a file without a known size, which must not read as 0 bytes.
		std::string size = e["bytes"].is_null() ? "missing" : s(e["bytes"]) + " bytes";
		// One open gives "written 1 time"; three with two failures give "written 3 times, 2 failed
		// opens".
		out.line("  {}  {} (written {} time{}{})", s(e["file"]), size, number(e["opens"]),
			 e["opens"] == 1 ? "" : "s",
			 nonzero(e["failed_opens"]) ? ", " + s(e["failed_opens"]) + " failed opens"
						    : std::string());
	}
	if (r.contains("png")) {
		out.line("heatmaps");
		for (json &p : r["png"])
			out.line("  {}  {} x {}, {} scale {} to {}; values in {}", s(p["file"]),
				 number(p["width"]), number(p["height"]), s(p["scale"]),
				 number(p["scale_min"]), number(p["scale_max"]), s(p["csv"]));
	}
	json &log = r["log"];
	out.line("log ({} lines{}{})", log["lines"].size(),
		 nonzero(log["dropped"]) ? ", " + s(log["dropped"]) + " dropped" : std::string(),
		 brief ? ", shown without --brief" : "");
	// Log lines are passed as arguments to a fixed format, so braces in them are printed as they
	// are.
	if (!brief)
		for (json &l : log["lines"])
			out.line("{}", s(l));
	return out.str();
}

std::string check_text(const json &report)
{
	// A copy for the same reason as in run_text: lookups of absent keys must be able to insert a
	// null.
	json r = report;
	text_out out;
	out.line("camhost check {} ({}) {}, {} bytes", s(r["module"]), s(r["kind"]), s(r["file"]),
		 number(r["bytes"]));
	if (r.contains("note"))
		out.line("  note: {}", s(r["note"]));
	if (r.contains("identity")) {
		out.line("identity  module {}, made {} (no flag, no checksum)",
			 hex2(r["identity"]["module_id"]), s(r["identity"]["date"]));
		for (json &w : r["identity"]["warnings"])
			out.line("  warning   {}", s(w));
	}
	// s would turn a null module into the word null, hence the type test. Without a description
	// the blocks still get their flag and checksum lines and only lose their values.
	const module_desc *module = r["module"].is_string() ? find_module(s(r["module"])) : nullptr;
	for (json &b : r["blocks"]) {
		out.line("{:<11} {}", s(b["name"]), s(b["status"]));
		out.line("  flag      byte {} = {} ({})", number(b["flag_offset"]), hex2(b["flag"]),
			 b["present"].get<bool>() ? "present" : "not 1: block empty or invalid");
		// The checksums appear in hex and decimal, as in 0x1f (31), and a mismatch is marked at
		// the end of the line.
		out.line("  checksum  byte {} over {}-{}: stored {} ({}), expected {} ({}){}",
			 number(b["checksum_offset"]), number(b["range"][0]), number(b["range"][1]),
			 hex2(b["checksum_stored"]), number(b["checksum_stored"]),
			 hex2(b["checksum_expected"]), number(b["checksum_expected"]),
			 b["checksum_ok"].get<bool>() ? "" : "  MISMATCH");
		const layout_block *block =
			module ? find_layout_block(*module->layout, s(b["name"])) : nullptr;
		// The status lines above are printed regardless; a block with null or empty values just
		// gets no values part.
		if (block && !b["values"].empty())
			block_values(out, *module->layout, *block, b["values"]);
		for (json &w : b["warnings"])
			out.line("  warning   {}", s(w));
	}
	out.line("{}", r["valid"].get<bool>() ? "every block valid" : "not every block is valid");
	return out.str();
}

std::string actuator_text(const json &report)
{
	json r = report;
	text_out out;
	json &t = r["table"];
	out.line("actuator {} ({})", s(r["name"]), s(r["library"]));
	// The size is that of the struct for the layout the report names, as this program is built.
	out.line("  layout         {}-byte name fields ({} bytes)", number(r["layout"]),
		 r["layout"] == 64 ? int(sizeof(actuator_driver_table64_t))
				   : int(sizeof(actuator_driver_table_t)));
	out.line("  vendor         {}", s(t["vendor_name"]));
	out.line("  actuator name  {}", s(t["actuator_name"]));
	out.line("  bus address    {}", hex2(t["bus_address"]));
	out.line("  options a-e    {}", joined(t["options"]));
	for (json &rule : t["drive_rules"])
		out.line("  drive rule     {}", joined(rule));
	out.line("  init writes    {}", number(t["init_count"]));
	for (json &w : t["init_settings"])
		out.line(
			"    reg {} <- {} (address width {}, value width {}, operation {}, delay {})",
			hex2(w["address"]), hex2(w["value"]), number(w["address_width"]),
			number(w["value_width"]), number(w["operation"]), number(w["delay"]));
	json &tu = t["tuning"];
	out.line("tuning");
	out.line("  initial code   {}", number(tu["initial_code"]));
	out.line("  regions        {}, total steps {}", number(tu["region_size"]),
		 s(tu["total_steps"]));
	// Numbers the regions in list order from 0; it is reset below so that the threshold lists
	// count from 0 as well.
	unsigned k = 0;
	// The bounds are printed second entry first: a step_bound of [12, 3] reads 3..12.
	for (json &region : tu["regions"])
		out.line("    region {}     steps {}..{}, code_per_step {}, qvalue {}", k++,
			 number(region["step_bound"][1]), number(region["step_bound"][0]),
			 number(region["code_per_step"]), number(region["qvalue"]));
	k = 0;
	for (json &list : tu["step_thresholds"])
		out.line("  thresholds {}   {}", k++, joined(list));
	// Each entry carries its own list, threshold and region numbers, so the order of the entries
	// does not matter and no counter is kept.
	for (json &m : tu["move_params"])
		out.line("  move list {} threshold {} region {}: limit {}, period {}, control {}",
			 number(m["list"]), number(m["threshold"]), number(m["region"]),
			 number(m["limit"]), number(m["period"]), number(m["control"]));
	return out.str();
}

} // namespace camhost

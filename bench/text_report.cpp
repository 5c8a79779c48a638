// SPDX-License-Identifier: Apache-2.0
#include "bench/text_report.h"

#include "actuator/actuator_driver_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdarg>

namespace camhost {

using nlohmann::json;

namespace {

// Turns the JSON reports of camhost's run, check and actuator commands into text for reading. Each
// public function fills its own text_out from top to bottom in a fixed order and returns the
// collected string; no state is shared between calls. The small helpers convert single JSON
// values: a value of the wrong type prints as 0 or as its JSON text instead of throwing. The
// reports are const, so operator[] cannot add a missing key; a key must exist unless contains has
// been asked first.
class text_out
{
public:
	// The attribute counts the hidden this as argument 1, hence 2 for fmt and 3 for the first
	// value. The buffer holds 1023 characters and the terminator, and longer text is cut there;
	// raw has no such limit.
	__attribute__((format(printf, 2, 3))) void line(const char *fmt, ...)
	{
		char buffer[1024];
		va_list args;
		va_start(args, fmt);
		vsnprintf(buffer, sizeof(buffer), fmt, args);
		va_end(args);
		text_ += buffer;
		text_ += '\n';
	}
	void raw(const std::string &s) { text_ += s + "\n"; }
	const std::string &str() const { return text_; }

private:
	std::string text_;
};

// Strings come without their JSON quotes; anything else is its JSON text, so 5 gives "5" and null
// gives "null".
std::string s(const json &v)
{
	return v.is_string() ? v.get<std::string>() : v.dump();
}

// A null or a string gives 0, so a field without a number still prints under %d.
int i(const json &v)
{
	return v.is_number() ? v.get<int>() : 0;
}

double d(const json &v)
{
	return v.is_number() ? v.get<double>() : 0.0;
}

std::string joined(const json &list, const char *separator = " ")
{
	std::string text;
	for (const json &v : list)
		text += (text.empty() ? "" : separator) + s(v);
	return text;
}

/* A long list in rows of 16, each row indented like the report's sub-lines. */
void wrapped(text_out &out, const std::string &title, const json &list)
{
	out.line("  %s", title.c_str());
	// The last row takes what is left: 20 items make rows of 16 and 4, and an empty list prints
	// the title alone.
	for (size_t at = 0; at < list.size(); at += 16) {
		std::string row;
		for (size_t k = at; k < list.size() && k < at + 16; k++)
			row += (row.empty() ? "" : " ") + s(list[k]);
		out.line("    %s", row.c_str());
	}
}

// Integers are printed in full, other numbers to six significant digits: 0.1234567 becomes
// 0.123457. What is not a number prints as 0, through d.
std::string number(const json &v)
{
	char text[32];
	if (v.is_number_integer() || v.is_number_unsigned())
		return v.dump();
	snprintf(text, sizeof(text), "%.6g", d(v));
	return text;
}

// The column widths match the header lines that the callers print before the rows, so a change
// here needs the same change in the headers of both run_text and check_text. Corners longer than
// 27 characters push the falloff to the right; they are not cut.
void grid_row(text_out &out, const char *label, const json &g)
{
	std::string corners;
	for (const json &c : g["corners"])
		corners += (corners.empty() ? "" : " ") + number(c);
	out.line("  %-7s %7s %7s %7s  %-27s %5.2f", label, number(g["min"]).c_str(),
		 number(g["max"]).c_str(), number(g["centre"]).c_str(), corners.c_str(),
		 d(g["falloff"]));
}

void tuning_line(text_out &out, const char *label, const json &t)
{
	// A table that is null gets no line at all, rather than a line of zeros.
	if (t.is_null())
		return;
	out.line("  %-7s initial code %d, region 0 code_per_step %d, qvalue %d, total steps %s",
		 label, i(t["initial_code"]), i(t["region0"]["code_per_step"]),
		 i(t["region0"]["qvalue"]), s(t["total_steps"]).c_str());
}

/* A record section the library left as it was: its zeros are no calibration. */
constexpr const char *kNotWritten = "not written (block invalid)";

// A section without the "written" key counts as written; only an explicit false marks it as
// untouched.
bool written(const json &section)
{
	return !section.contains("written") || section["written"].get<bool>();
}

} // namespace

// The sections blocks, af, pdaf, dual_aec and png may be absent and are then left out; the others
// must be in the report. With brief, the power-up, read and power-down steps shrink to counts and
// the log to its heading, while the decoded values stay the same.
std::string run_text(const json &r, bool brief)
{
	text_out out;
	out.line("camhost run %s (%s)", s(r["module"]).c_str(), s(r["kind"]).c_str());
	out.line("  library  %s", s(r["library"]).c_str());
	const json &image = r["image"];
	// The strings behind these c_str() pointers are temporaries that live until the end of the
	// statement, so they must be made inside the call and not kept in a pointer before it.
	out.line("  image    %s%s%s, %d bytes", s(image["source"]).c_str(),
		 image.contains("path") ? " " : "",
		 image.contains("path") ? s(image["path"]).c_str() : "", i(image["bytes"]));
	for (const auto &[key, value] : r["properties"].items())
		out.line("  property %s=%s", key.c_str(), s(value).c_str());
	if (brief) {
		/* The read trace also names each map and its register writes. */
		const auto is_read = [](const json &step) { return s(step).rfind("read ", 0) == 0; };
		// Searching backwards from position 0 can match only at the start of the text, so is_read
		// is a prefix test and does not count a step with "read " further in.
		const size_t reads = size_t(std::count_if(r["read"].begin(), r["read"].end(), is_read));
		out.line("host steps     %zu power-up, %zu read, %zu power-down; %d OTP bytes "
			 "handed to the library",
			 r["power_up"].size(), reads, r["power_down"].size(), i(r["otp_bytes"]));
	} else {
		out.line("power up");
		for (const json &step : r["power_up"])
			out.line("  %s", s(step).c_str());
		out.line("EEPROM read");
		for (const json &step : r["read"])
			out.line("  %s", s(step).c_str());
		out.line("  %d OTP bytes handed to the library", i(r["otp_bytes"]));
		out.line("power down");
		for (const json &step : r["power_down"])
			out.line("  %s", s(step).c_str());
	}

	if (r.contains("blocks")) {
		std::string blocks;
		for (const json &b : r["blocks"])
			blocks +=
				(blocks.empty() ? "" : ", ") + s(b["name"]) + " " + s(b["status"]);
		out.line("blocks         %s", blocks.c_str());
	}
	const json &id = r["identity"];
	// Without a module id there is no date to show either, and the source text alone stands for
	// the identity.
	if (id.contains("module_id"))
		out.line("identity       module 0x%02x, made %s (%s)", i(id["module_id"]),
			 s(id["date"]).c_str(), s(id["source"]).c_str());
	else
		out.line("identity       %s", s(id["source"]).c_str());
	const json &c = r["calib_items"];
	out.line("calib items    is_afc %d, is_wbc %d, is_lsc %d, is_dual %d "
		 "(is_insensor %d, is_dpc %d, is_ois %d)",
		 i(c["is_afc"]), i(c["is_wbc"]), i(c["is_lsc"]), i(c["is_dual"]),
		 i(c["is_insensor"]), i(c["is_dpc"]), i(c["is_ois"]));
	const json &wb = r["white_balance"];
	if (!written(wb))
		out.line("white balance  %s", kNotWritten);
	else
		out.line("white balance  R/Gr %.6f, B/Gr %.6f, Gr/Gb %.6f%s", d(wb["r_over_gr"]),
			 d(wb["b_over_gr"]), d(wb["gr_over_gb"]),
			 wb["copies_equal"].get<bool>() ? "" : " (the 16 copies differ)");
	if (r.contains("af")) {
		// Two flags give four cases. The unwritten ones are tested first, so that codes are
		// printed only from a record that is both written and calibrated; an unwritten record is
		// said to hold 0xffff only when it is also uncalibrated.
		const json &af = r["af"];
		if (!written(af) && !af["calibrated"].get<bool>())
			out.line("AF codes       %s; the record holds 0xffff", kNotWritten);
		else if (!written(af))
			out.line("AF codes       %s", kNotWritten);
		else if (af["calibrated"].get<bool>())
			out.line("AF codes       macro %d, infinity %d, starting %d",
				 i(af["macro_dac"]), i(af["infinity_dac"]), i(af["starting_dac"]));
		else
			out.line("AF codes       none (0xffff)");
	}
	const json &lsc = r["lens_shading"];
	// The channel keys are read only in the other branch, so an unwritten section needs no more
	// than its mark.
	if (!written(lsc)) {
		out.line("lens shading   %s", kNotWritten);
	} else {
		out.line("lens shading   mesh sizes %s, tables %s",
			 joined(lsc["mesh_size"]).c_str(),
			 lsc["tables_identical"].get<bool>() ? "identical" : "differ");
		out.line("  channel     min     max  centre  corners                     falloff");
		grid_row(out, "R", lsc["r"]);
		grid_row(out, "Gr", lsc["gr"]);
		grid_row(out, "Gb", lsc["gb"]);
		grid_row(out, "B", lsc["b"]);
	}
	// The order of the tests matters: contains guards the lookup inside written, and a report
	// without the section falls through both branches and prints nothing.
	if (r.contains("pdaf") && !written(r["pdaf"])) {
		out.line("PDAF           %s", kNotWritten);
	} else if (r.contains("pdaf")) {
		const json &p = r["pdaf"];
		out.line("PDAF           version %d, map %d x %d, extra %s", i(p["version"]),
			 i(p["width"]), i(p["height"]), joined(p["extra"]).c_str());
		out.line("  map         min     max  centre  corners                     falloff");
		grid_row(out, "left", p["left"]);
		grid_row(out, "right", p["right"]);
		wrapped(out, "conversion coefficients (best " + s(p["best_coefficient"]) + ")",
			p["coefficients"]);
	}
	if (r.contains("dual_aec") && !written(r["dual_aec"])) {
		out.line("dual AEC       %s", kNotWritten);
	} else if (r.contains("dual_aec")) {
		const json &a = r["dual_aec"];
		out.line("dual AEC       brightness ratio %d, master gain %d / %d lines, aux gain "
			 "%d / %d lines",
			 i(a["brightness_ratio"]), i(a["ref_master_gain"]),
			 i(a["ref_master_linecount"]), i(a["ref_aux_gain"]),
			 i(a["ref_aux_linecount"]));
	}
	const json &act = r["actuator"];
	// Taken before the name is tested, because the adjustment is reported below even when there is
	// no actuator.
	const json &adj = act["adjustment"];
	if (act["name"].is_null()) {
		out.line("actuator       none");
	} else {
		// A 64-byte layout is reported as converted, so the tuning lines that follow are labelled
		// with both facts in view.
		out.line("actuator       %s (%d-byte name layout%s)", s(act["name"]).c_str(),
			 i(act["layout"]),
			 i(act["layout"]) == 64 ? ", converted to the 70-byte layout" : "");
		tuning_line(out, "before", act["before"]);
		tuning_line(out, "after", act["after"]);
	}
	// Only a result of 1 counts as done; every other value is shown as a rejection, with its
	// number.
	if (adj["called"].get<bool>())
		out.line("  AF adjustment returned %d (%s)", i(adj["result"]),
			 i(adj["result"]) == 1 ? "done" : "tuning rejected");
	else
		out.line("  no AF adjustment in this library");
	out.line("exports to     %s", s(r["export_dir"]).c_str());
	if (r["exports"].empty())
		out.line("  none");
	for (const json &e : r["exports"]) {
		// A null size means the file is missing, which is kept apart from a file of 0 bytes.
		std::string size = e["bytes"].is_null() ? "missing" : s(e["bytes"]) + " bytes";
		out.line("  %s  %s (written %d time%s%s)", s(e["file"]).c_str(), size.c_str(),
			 i(e["opens"]), i(e["opens"]) == 1 ? "" : "s",
			 i(e["failed_opens"])
				 ? (", " + s(e["failed_opens"]) + " failed opens").c_str()
				 : "");
	}
	if (r.contains("png")) {
		out.line("heatmaps");
		for (const json &p : r["png"])
			out.line("  %s  %d x %d, %s scale %s to %s; values in %s",
				 s(p["file"]).c_str(), i(p["width"]), i(p["height"]),
				 s(p["scale"]).c_str(), number(p["scale_min"]).c_str(),
				 number(p["scale_max"]).c_str(), s(p["csv"]).c_str());
	}
	const json &log = r["log"];
	// The line count is printed in both modes, the dropped count only when it is not 0.
	out.line("log (%zu lines%s%s)", log["lines"].size(),
		 i(log["dropped"]) ? (", " + s(log["dropped"]) + " dropped").c_str() : "",
		 brief ? ", shown without --brief" : "");
	// Log lines go through raw, so that their length is not bound by the buffer of line.
	if (!brief)
		for (const json &l : log["lines"])
			out.raw(s(l));
	return out.str();
}

// Each block gets its flag and checksum lines whatever its state, then the values its name calls
// for, then its warnings. The note and the identity are optional in the report.
std::string check_text(const json &r)
{
	text_out out;
	out.line("camhost check %s (%s) %s, %d bytes", s(r["module"]).c_str(), s(r["kind"]).c_str(),
		 s(r["file"]).c_str(), i(r["bytes"]));
	if (r.contains("note"))
		out.line("  note: %s", s(r["note"]).c_str());
	if (r.contains("identity")) {
		out.line("identity  module 0x%02x, made %s (no flag, no checksum)",
			 i(r["identity"]["module_id"]), s(r["identity"]["date"]).c_str());
		for (const json &w : r["identity"]["warnings"])
			out.line("  warning   %s", s(w).c_str());
	}
	for (const json &b : r["blocks"]) {
		// The width of 11 is that of "module_info", the longest block name in the layouts.
		out.line("%-11s %s", s(b["name"]).c_str(), s(b["status"]).c_str());
		out.line("  flag      byte %d = 0x%02x (%s)", i(b["flag_offset"]), i(b["flag"]),
			 b["present"].get<bool>() ? "present" : "not 1: block empty or invalid");
		// Flag and checksum are reported independently, so a block with a wrong flag still shows
		// whether its checksum fits. Stored and expected values appear in hex and decimal, as in
		// 0x5b (91).
		out.line("  checksum  byte %d over %d-%d: stored 0x%02x (%d), expected 0x%02x "
			 "(%d)%s",
			 i(b["checksum_offset"]), i(b["range"][0]), i(b["range"][1]),
			 i(b["checksum_stored"]), i(b["checksum_stored"]),
			 i(b["checksum_expected"]), i(b["checksum_expected"]),
			 b["checksum_ok"].get<bool>() ? "" : "  MISMATCH");
		const json &v = b["values"];
		// The name picks the layout of the values. An empty object or a null prints none, and a
		// name without a branch here still gets its flag, checksum and warnings.
		const std::string name = s(b["name"]);
		if (name == "af" && !v.empty())
			out.line("  values    infinity %d, macro %d, down %d, up %d, up_down %d",
				 i(v["infinity"]), i(v["macro"]), i(v["down"]), i(v["up"]),
				 i(v["up_down"]));
		else if (name == "awb" && !v.empty())
			out.line("  values    R/Gr %.6f (%d), B/Gr %.6f (%d), Gb/Gr %.6f (%d)%s",
				 d(v["r_over_gr"]["value"]), i(v["r_over_gr"]["raw"]),
				 d(v["b_over_gr"]["value"]), i(v["b_over_gr"]["raw"]),
				 d(v["gb_over_gr"]["value"]), i(v["gb_over_gr"]["raw"]),
				 v.contains("gb_gr_form")
					 ? (", Gb/Gr form " + s(v["gb_gr_form"])).c_str()
					 : "");
		else if (name == "lsc" && !v.empty()) {
			out.line("  channel     min     max  centre  corners                     "
				 "falloff");
			grid_row(out, "R", v["r"]);
			grid_row(out, "Gr", v["gr"]);
			grid_row(out, "Gb", v["gb"]);
			grid_row(out, "B", v["b"]);
		} else if (name == "aec" && !v.empty())
			out.line("  values    brightness ratio %d, master gain %d / %d lines, aux "
				 "gain %d / %d lines",
				 i(v["brightness_ratio"]), i(v["master_gain"]),
				 i(v["master_linecount"]), i(v["aux_gain"]), i(v["aux_linecount"]));
		else if (name == "pdaf" && !v.empty()) {
			out.line("  values    version %d, map %d x %d, extra %s", i(v["version"]),
				 i(v["width"]), i(v["height"]), joined(v["extra"]).c_str());
			out.line("  map         min     max  centre  corners                     "
				 "falloff");
			grid_row(out, "left", v["left"]);
			grid_row(out, "right", v["right"]);
			wrapped(out, "conversion coefficients", v["coefficients"]);
		} else if ((name == "arcsoft" || name == "crosstalk") && !v.empty())
			out.line("  values    %d data bytes, starting %s", i(v["bytes"]),
				 s(v["head"]).c_str());
		else if (name == "module_info" && !v.empty())
			out.line("  values    module 0x%02x, made %s, further bytes %s",
				 i(v["module_id"]), s(v["date"]).c_str(), s(v["extra"]).c_str());
		// Outside the chain above, so warnings also appear for a block whose values are empty.
		for (const json &w : b["warnings"])
			out.line("  warning   %s", s(w).c_str());
	}
	out.line("%s", r["valid"].get<bool>() ? "every block valid" : "not every block is valid");
	return out.str();
}

// Prints the driver table first and its tuning part after it, with the regions, thresholds and
// move parameters as separate lists.
std::string actuator_text(const json &r)
{
	text_out out;
	const json &t = r["table"];
	out.line("actuator %s (%s)", s(r["name"]).c_str(), s(r["library"]).c_str());
	// The size comes from sizeof on the two table structs and so follows their definitions; any
	// layout other than 64 is taken as the larger name layout. The casts to int are needed for %d.
	out.line("  layout         %d-byte name fields (%d bytes)", i(r["layout"]),
		 i(r["layout"]) == 64 ? int(sizeof(actuator_driver_table64_t))
				      : int(sizeof(actuator_driver_table_t)));
	out.line("  vendor         %s", s(t["vendor_name"]).c_str());
	out.line("  actuator name  %s", s(t["actuator_name"]).c_str());
	out.line("  bus address    0x%02x", i(t["bus_address"]));
	out.line("  options a-e    %s", joined(t["options"]).c_str());
	for (const json &rule : t["drive_rules"])
		out.line("  drive rule     %s", joined(rule).c_str());
	// This number is the table's own count; the rows below come from the list, and the two are not
	// compared.
	out.line("  init writes    %d", i(t["init_count"]));
	for (const json &w : t["init_settings"])
		out.line("    reg 0x%02x <- 0x%02x (address width %d, value width %d, operation "
			 "%d, delay %d)",
			 i(w["address"]), i(w["value"]), i(w["address_width"]), i(w["value_width"]),
			 i(w["operation"]), i(w["delay"]));
	const json &tu = t["tuning"];
	out.line("tuning");
	out.line("  initial code   %d", i(tu["initial_code"]));
	out.line("  regions        %d, total steps %s", i(tu["region_size"]),
		 s(tu["total_steps"]).c_str());
	unsigned k = 0;
	// Element 1 of step_bound is printed before element 0, so bounds stored as [400, 0] read
	// "steps 0..400".
	for (const json &region : tu["regions"])
		out.line("    region %u     steps %d..%d, code_per_step %d, qvalue %d", k++,
			 i(region["step_bound"][1]), i(region["step_bound"][0]),
			 i(region["code_per_step"]), i(region["qvalue"]));
	// Starts again at 0, because the threshold lists have their own numbering.
	k = 0;
	for (const json &list : tu["step_thresholds"])
		out.line("  thresholds %u   %s", k++, joined(list).c_str());
	// The entries form one flat list, and each carries the list, threshold and region it belongs
	// to, so no counter is needed.
	for (const json &m : tu["move_params"])
		out.line("  move list %d threshold %d region %d: limit %d, period %d, control %d",
			 i(m["list"]), i(m["threshold"]), i(m["region"]), i(m["limit"]),
			 i(m["period"]), i(m["control"]));
	return out.str();
}

} // namespace camhost

// SPDX-License-Identifier: Apache-2.0
#include "camhost/run/text_report.h"

#include "actuator/actuator_driver_table.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace camhost {

using nlohmann::json;

namespace {

class text_out
{
public:
	/* Any length: a line holds a whole path, however long. */
	template <typename... Args> void line(fmt::format_string<Args...> format, Args &&...args)
	{
		fmt::format_to(std::back_inserter(text_), format, std::forward<Args>(args)...);
		text_ += '\n';
	}
	void raw(const std::string &s) { text_ += s + "\n"; }
	const std::string &str() const { return text_; }

private:
	std::string text_;
};

std::string s(const json &v)
{
	return v.is_string() ? v.get<std::string>() : v.dump();
}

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
	out.line("  {}", title);
	for (size_t at = 0; at < list.size(); at += 16) {
		std::string row;
		for (size_t k = at; k < list.size() && k < at + 16; k++)
			row += (row.empty() ? "" : " ") + s(list[k]);
		out.line("    {}", row);
	}
}

std::string number(const json &v)
{
	if (v.is_number_integer() || v.is_number_unsigned())
		return v.dump();
	return fmt::format("{:.6g}", d(v));
}

void grid_row(text_out &out, const char *label, const json &g)
{
	std::string corners;
	for (const json &c : g["corners"])
		corners += (corners.empty() ? "" : " ") + number(c);
	out.line("  {:<7} {:>7} {:>7} {:>7}  {:<27} {:>5.2f}", label, number(g["min"]),
		 number(g["max"]), number(g["centre"]), corners,
		 d(g["falloff"]));
}

void tuning_line(text_out &out, const char *label, const json &t)
{
	if (t.is_null())
		return;
	out.line("  {:<7} initial code {}, region 0 code_per_step {}, qvalue {}, total steps {}",
		 label, i(t["initial_code"]), i(t["region0"]["code_per_step"]),
		 i(t["region0"]["qvalue"]), s(t["total_steps"]));
}

/* A record section the library left as it was: its zeros are no calibration. */
constexpr const char *kNotWritten = "not written (block invalid)";

bool written(const json &section)
{
	return !section.contains("written") || section["written"].get<bool>();
}

} // namespace

std::string run_text(const json &r, bool brief)
{
	text_out out;
	out.line("camhost run {} ({})", s(r["module"]), s(r["kind"]));
	out.line("  library  {}", s(r["library"]));
	const json &image = r["image"];
	out.line("  image    {}{}{}, {} bytes", s(image["source"]),
		 image.contains("path") ? " " : "",
		 image.contains("path") ? s(image["path"]) : std::string(), i(image["bytes"]));
	for (const auto &[key, value] : r["properties"].items())
		out.line("  property {}={}", key, s(value));
	if (brief) {
		/* The read trace also names each map and its register writes. */
		const auto is_read = [](const json &step) { return s(step).rfind("read ", 0) == 0; };
		const size_t reads = size_t(std::count_if(r["read"].begin(), r["read"].end(), is_read));
		out.line("host steps     {} power-up, {} read, {} power-down; {} OTP bytes "
			 "handed to the library",
			 r["power_up"].size(), reads, r["power_down"].size(), i(r["otp_bytes"]));
	} else {
		out.line("power up");
		for (const json &step : r["power_up"])
			out.line("  {}", s(step));
		out.line("EEPROM read");
		for (const json &step : r["read"])
			out.line("  {}", s(step));
		out.line("  {} OTP bytes handed to the library", i(r["otp_bytes"]));
		out.line("power down");
		for (const json &step : r["power_down"])
			out.line("  {}", s(step));
	}

	if (r.contains("blocks")) {
		std::string blocks;
		for (const json &b : r["blocks"])
			blocks +=
				(blocks.empty() ? "" : ", ") + s(b["name"]) + " " + s(b["status"]);
		out.line("blocks         {}", blocks);
	}
	const json &id = r["identity"];
	if (id.contains("module_id"))
		out.line("identity       module 0x{:02x}, made {} ({})", i(id["module_id"]),
			 s(id["date"]), s(id["source"]));
	else
		out.line("identity       {}", s(id["source"]));
	const json &c = r["calib_items"];
	out.line("calib items    is_afc {}, is_wbc {}, is_lsc {}, is_dual {} "
		 "(is_insensor {}, is_dpc {}, is_ois {})",
		 i(c["is_afc"]), i(c["is_wbc"]), i(c["is_lsc"]), i(c["is_dual"]),
		 i(c["is_insensor"]), i(c["is_dpc"]), i(c["is_ois"]));
	const json &wb = r["white_balance"];
	if (!written(wb))
		out.line("white balance  {}", kNotWritten);
	else
		out.line("white balance  R/Gr {:.6f}, B/Gr {:.6f}, Gr/Gb {:.6f}{}", d(wb["r_over_gr"]),
			 d(wb["b_over_gr"]), d(wb["gr_over_gb"]),
			 wb["copies_equal"].get<bool>() ? "" : " (the 16 copies differ)");
	if (r.contains("af")) {
		const json &af = r["af"];
		if (!written(af) && !af["calibrated"].get<bool>())
			out.line("AF codes       {}; the record holds 0xffff", kNotWritten);
		else if (!written(af))
			out.line("AF codes       {}", kNotWritten);
		else if (af["calibrated"].get<bool>())
			out.line("AF codes       macro {}, infinity {}, starting {}",
				 i(af["macro_dac"]), i(af["infinity_dac"]), i(af["starting_dac"]));
		else
			out.line("AF codes       none (0xffff)");
	}
	const json &lsc = r["lens_shading"];
	if (!written(lsc)) {
		out.line("lens shading   {}", kNotWritten);
	} else {
		out.line("lens shading   mesh sizes {}, tables {}",
			 joined(lsc["mesh_size"]),
			 lsc["tables_identical"].get<bool>() ? "identical" : "differ");
		out.line("  channel     min     max  centre  corners                     falloff");
		grid_row(out, "R", lsc["r"]);
		grid_row(out, "Gr", lsc["gr"]);
		grid_row(out, "Gb", lsc["gb"]);
		grid_row(out, "B", lsc["b"]);
	}
	if (r.contains("pdaf") && !written(r["pdaf"])) {
		out.line("PDAF           {}", kNotWritten);
	} else if (r.contains("pdaf")) {
		const json &p = r["pdaf"];
		out.line("PDAF           version {}, map {} x {}, extra {}", i(p["version"]),
			 i(p["width"]), i(p["height"]), joined(p["extra"]));
		out.line("  map         min     max  centre  corners                     falloff");
		grid_row(out, "left", p["left"]);
		grid_row(out, "right", p["right"]);
		wrapped(out, "conversion coefficients (best " + s(p["best_coefficient"]) + ")",
			p["coefficients"]);
	}
	if (r.contains("dual_aec") && !written(r["dual_aec"])) {
		out.line("dual AEC       {}", kNotWritten);
	} else if (r.contains("dual_aec")) {
		const json &a = r["dual_aec"];
		out.line("dual AEC       brightness ratio {}, master gain {} / {} lines, aux gain "
			 "{} / {} lines",
			 i(a["brightness_ratio"]), i(a["ref_master_gain"]),
			 i(a["ref_master_linecount"]), i(a["ref_aux_gain"]),
			 i(a["ref_aux_linecount"]));
	}
	const json &act = r["actuator"];
	const json &adj = act["adjustment"];
	if (act["name"].is_null()) {
		out.line("actuator       none");
	} else {
		out.line("actuator       {} ({}-byte name layout{})", s(act["name"]),
			 i(act["layout"]),
			 i(act["layout"]) == 64 ? ", converted to the 70-byte layout" : "");
		tuning_line(out, "before", act["before"]);
		tuning_line(out, "after", act["after"]);
	}
	if (adj["called"].get<bool>())
		out.line("  AF adjustment returned {} ({})", i(adj["result"]),
			 i(adj["result"]) == 1 ? "done" : "tuning rejected");
	else
		out.line("  no AF adjustment in this library");
	out.line("exports to     {}", s(r["export_dir"]));
	if (r["exports"].empty())
		out.line("  none");
	for (const json &e : r["exports"]) {
		std::string size = e["bytes"].is_null() ? "missing" : s(e["bytes"]) + " bytes";
		out.line("  {}  {} (written {} time{}{})", s(e["file"]), size,
			 i(e["opens"]), i(e["opens"]) == 1 ? "" : "s",
			 i(e["failed_opens"]) ? ", " + s(e["failed_opens"]) + " failed opens"
					      : std::string());
	}
	if (r.contains("png")) {
		out.line("heatmaps");
		for (const json &p : r["png"])
			out.line("  {}  {} x {}, {} scale {} to {}; values in {}",
				 s(p["file"]), i(p["width"]), i(p["height"]),
				 s(p["scale"]), number(p["scale_min"]),
				 number(p["scale_max"]), s(p["csv"]));
	}
	const json &log = r["log"];
	out.line("log ({} lines{}{})", log["lines"].size(),
		 i(log["dropped"]) ? ", " + s(log["dropped"]) + " dropped" : std::string(),
		 brief ? ", shown without --brief" : "");
	if (!brief)
		for (const json &l : log["lines"])
			out.raw(s(l));
	return out.str();
}

std::string check_text(const json &r)
{
	text_out out;
	out.line("camhost check {} ({}) {}, {} bytes", s(r["module"]), s(r["kind"]),
		 s(r["file"]), i(r["bytes"]));
	if (r.contains("note"))
		out.line("  note: {}", s(r["note"]));
	if (r.contains("identity")) {
		out.line("identity  module 0x{:02x}, made {} (no flag, no checksum)",
			 i(r["identity"]["module_id"]), s(r["identity"]["date"]));
		for (const json &w : r["identity"]["warnings"])
			out.line("  warning   {}", s(w));
	}
	for (const json &b : r["blocks"]) {
		out.line("{:<11} {}", s(b["name"]), s(b["status"]));
		out.line("  flag      byte {} = 0x{:02x} ({})", i(b["flag_offset"]), i(b["flag"]),
			 b["present"].get<bool>() ? "present" : "not 1: block empty or invalid");
		out.line("  checksum  byte {} over {}-{}: stored 0x{:02x} ({}), expected 0x{:02x} "
			 "({}){}",
			 i(b["checksum_offset"]), i(b["range"][0]), i(b["range"][1]),
			 i(b["checksum_stored"]), i(b["checksum_stored"]),
			 i(b["checksum_expected"]), i(b["checksum_expected"]),
			 b["checksum_ok"].get<bool>() ? "" : "  MISMATCH");
		const json &v = b["values"];
		const std::string name = s(b["name"]);
		if (name == "af" && !v.empty())
			out.line("  values    infinity {}, macro {}, down {}, up {}, up_down {}",
				 i(v["infinity"]), i(v["macro"]), i(v["down"]), i(v["up"]),
				 i(v["up_down"]));
		else if (name == "awb" && !v.empty())
			out.line("  values    R/Gr {:.6f} ({}), B/Gr {:.6f} ({}), Gb/Gr {:.6f} ({}){}",
				 d(v["r_over_gr"]["value"]), i(v["r_over_gr"]["raw"]),
				 d(v["b_over_gr"]["value"]), i(v["b_over_gr"]["raw"]),
				 d(v["gb_over_gr"]["value"]), i(v["gb_over_gr"]["raw"]),
				 v.contains("gb_gr_form") ? ", Gb/Gr form " + s(v["gb_gr_form"])
							  : std::string());
		else if (name == "lsc" && !v.empty()) {
			out.line("  channel     min     max  centre  corners                     "
				 "falloff");
			grid_row(out, "R", v["r"]);
			grid_row(out, "Gr", v["gr"]);
			grid_row(out, "Gb", v["gb"]);
			grid_row(out, "B", v["b"]);
		} else if (name == "aec" && !v.empty())
			out.line("  values    brightness ratio {}, master gain {} / {} lines, aux "
				 "gain {} / {} lines",
				 i(v["brightness_ratio"]), i(v["master_gain"]),
				 i(v["master_linecount"]), i(v["aux_gain"]), i(v["aux_linecount"]));
		else if (name == "pdaf" && !v.empty()) {
			out.line("  values    version {}, map {} x {}, extra {}", i(v["version"]),
				 i(v["width"]), i(v["height"]), joined(v["extra"]));
			out.line("  map         min     max  centre  corners                     "
				 "falloff");
			grid_row(out, "left", v["left"]);
			grid_row(out, "right", v["right"]);
			wrapped(out, "conversion coefficients", v["coefficients"]);
		} else if ((name == "arcsoft" || name == "crosstalk") && !v.empty())
			out.line("  values    {} data bytes, starting {}", i(v["bytes"]),
				 s(v["head"]));
		else if (name == "module_info" && !v.empty())
			out.line("  values    module 0x{:02x}, made {}, further bytes {}",
				 i(v["module_id"]), s(v["date"]), s(v["extra"]));
		for (const json &w : b["warnings"])
			out.line("  warning   {}", s(w));
	}
	out.line("{}", r["valid"].get<bool>() ? "every block valid" : "not every block is valid");
	return out.str();
}

std::string actuator_text(const json &r)
{
	text_out out;
	const json &t = r["table"];
	out.line("actuator {} ({})", s(r["name"]), s(r["library"]));
	out.line("  layout         {}-byte name fields ({} bytes)", i(r["layout"]),
		 i(r["layout"]) == 64 ? int(sizeof(actuator_driver_table64_t))
				      : int(sizeof(actuator_driver_table_t)));
	out.line("  vendor         {}", s(t["vendor_name"]));
	out.line("  actuator name  {}", s(t["actuator_name"]));
	out.line("  bus address    0x{:02x}", i(t["bus_address"]));
	out.line("  options a-e    {}", joined(t["options"]));
	for (const json &rule : t["drive_rules"])
		out.line("  drive rule     {}", joined(rule));
	out.line("  init writes    {}", i(t["init_count"]));
	for (const json &w : t["init_settings"])
		out.line("    reg 0x{:02x} <- 0x{:02x} (address width {}, value width {}, operation "
			 "{}, delay {})",
			 i(w["address"]), i(w["value"]), i(w["address_width"]), i(w["value_width"]),
			 i(w["operation"]), i(w["delay"]));
	const json &tu = t["tuning"];
	out.line("tuning");
	out.line("  initial code   {}", i(tu["initial_code"]));
	out.line("  regions        {}, total steps {}", i(tu["region_size"]),
		 s(tu["total_steps"]));
	unsigned k = 0;
	for (const json &region : tu["regions"])
		out.line("    region {}     steps {}..{}, code_per_step {}, qvalue {}", k++,
			 i(region["step_bound"][1]), i(region["step_bound"][0]),
			 i(region["code_per_step"]), i(region["qvalue"]));
	k = 0;
	for (const json &list : tu["step_thresholds"])
		out.line("  thresholds {}   {}", k++, joined(list));
	for (const json &m : tu["move_params"])
		out.line("  move list {} threshold {} region {}: limit {}, period {}, control {}",
			 i(m["list"]), i(m["threshold"]), i(m["region"]), i(m["limit"]),
			 i(m["period"]), i(m["control"]));
	return out.str();
}

} // namespace camhost

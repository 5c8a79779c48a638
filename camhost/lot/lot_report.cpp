// SPDX-License-Identifier: Apache-2.0
#include "camhost/lot/lot_report.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include <fmt/printf.h>

#include "model/content_hash.h"
#include "camhost/io/printable.h"
#include "camhost/lot/release.h"
#include "camhost/io/text_format.h"

namespace camhost {

using nlohmann::json;

namespace {

size_t outliers_of(const lot_analysis &a, size_t quantity)
{
	size_t n = 0;
	for (const lot_outlier &o : a.outliers)
		n += o.quantity == quantity ? 1 : 0;
	return n;
}

void duplicate_lines(std::string &text, const char *what,
		     const std::vector<duplicate_group> &groups,
		     const std::vector<dump_summary> &dumps)
{
	for (const duplicate_group &g : groups) {
		text += std::string("  ") + what + " " + g.key + ":";
		for (size_t i : g.dumps)
			text += " " + printable_text(dumps[i].path);
		text += "\n";
	}
}

json value_or_null(double v)
{
	return std::isnan(v) ? json(nullptr) : json(v);
}

} // namespace

std::string lot_text(const lot_context &lot)
{
	const lot_analysis &a = lot.analysis;
	std::string t = format("camhost lot %s (%s): %zu files, %zu dumps, %zu valid, %zu invalid, "
			       "%zu not dumps\n",
			       lot.module.name, lot.module.layout->title, a.files, a.dumps, a.valid,
			       a.dumps - a.valid, a.files - a.dumps);
	if (!lot.library.empty()) {
		t += format("cross-check: %zu dumps through %s, %zu differences\n", a.cross_checked,
			    printable_text(lot.library).c_str(), a.count_of(finding_kind::library));
	}
	t += format("findings: %zu, worst first\n", a.findings_in_all());
	for (const lot_finding &f : a.findings)
		t += format("  %-16s ", finding_kind_name(f.kind)) +
		     printable_text(lot.dumps[f.dump].path) + ": " + printable_text(f.text) + "\n";
	/* Past kMaxFindings (lot_stats.h) the rest are counted, never dropped unsaid. */
	const std::string rest = unlisted_findings(a, a.findings.size());
	if (!rest.empty())
		t += "  ... and " + rest + "\n";

	t += format("blocks %13s %6s %13s %9s\n", "valid", "empty", "bad checksum", "bad flag");
	const std::span<const layout_block> blocks = lot.module.layout->blocks;
	for (size_t b = 0; b < blocks.size(); b++)
		t += format("  %-16s %6zu %6zu %13zu %9zu\n", blocks[b].name, a.blocks[b].valid,
			    a.blocks[b].empty, a.blocks[b].bad_checksum, a.blocks[b].bad_flag);

	t += format("quantities (outliers beyond %s MAD from the median)\n",
		    number_text(lot.outlier_mad).c_str());
	t += format("  %-24s %6s %10s %10s %10s %10s %10s %10s %8s\n", "name", "count", "min", "p1",
		    "median", "p99", "max", "MAD", "outliers");
	for (size_t q = 0; q < a.quantities.size(); q++) {
		const quantity_stats &s = a.stats[q];
		t += format("  %-24s %6zu %10s %10s %10s %10s %10s %10s %8zu\n",
			    a.quantities[q].name.c_str(), s.count, number_text(s.min).c_str(),
			    number_text(s.p1).c_str(), number_text(s.median).c_str(),
			    number_text(s.p99).c_str(), number_text(s.max).c_str(),
			    number_text(s.mad).c_str(), outliers_of(a, q));
	}
	t += format("duplicates: %zu same content, %zu same calibration\n", a.same_content.size(),
		    a.same_calibration.size());
	duplicate_lines(t, "content", a.same_content, lot.dumps);
	duplicate_lines(t, "calibration", a.same_calibration, lot.dumps);
	if (a.median_module)
		t += "median module: " + printable_text(lot.dumps[*a.median_module].path) + "\n";
	t += a.findings.empty() ? std::string("verdict: clean\n")
				: format("verdict: %zu findings\n", a.findings_in_all());
	return t;
}

json dump_record(const dump_summary &d, json check_report)
{
	json r = { { "path", d.path }, { "valid", d.is_dump && d.valid } };
	if (!d.is_dump) {
		r["reason"] = d.reason;
		return r;
	}
	r["bytes"] = d.bytes;
	r["hash"] = hash_text(d.hash);
	r["identity"] = d.identity.empty() ? json(nullptr) : json(d.identity);
	r["check"] = std::move(check_report);
	if (d.cross_checked) {
		json cross = json::array();
		for (const cross_finding &f : d.cross)
			cross.push_back({ { "field", f.field },
					  { "library", f.library },
					  { "decoder", f.decoder } });
		r["cross_check"] = cross;
	}
	return r;
}

std::string lot_csv(const lot_context &lot)
{
	const std::span<const layout_block> blocks = lot.module.layout->blocks;
	std::string t = "path,valid,reason,bytes,hash,identity,warnings,library_differences";
	for (const layout_block &b : blocks)
		t += std::string(",") + b.name;
	for (const lot_quantity &q : lot.analysis.quantities)
		t += "," + q.name;
	if (lot.release)
		t += ",bin,failed_tests";
	t += "\n";
	for (size_t i = 0; i < lot.dumps.size(); i++) {
		const dump_summary &d = lot.dumps[i];
		/* With limits: the bin, and the failing tests separated by semicolons. */
		std::string bin;
		if (lot.release) {
			const dump_bin &b = lot.release->bins[i];
			std::string tests;
			for (const std::string &name : b.failed_tests)
				tests += (tests.empty() ? "" : ";") + name;
			bin = "," + std::to_string(static_cast<int>(b.bin)) + "," +
			      csv_text_field(tests);
		}
		t += csv_text_field(d.path) + "," + (d.is_dump && d.valid ? "true" : "false") +
		     "," + csv_text_field(d.reason) + ",";
		if (!d.is_dump) {
			t += std::string(4 + blocks.size() + lot.analysis.quantities.size(), ',') +
			     bin + "\n";
			continue;
		}
		t += std::to_string(d.bytes) + "," + hash_text(d.hash) + "," +
		     csv_text_field(d.identity) + "," + std::to_string(d.warnings.size()) + "," +
		     (d.cross_checked ? std::to_string(d.cross.size()) : std::string());
		for (block_status s : d.block_status)
			t += std::string(",") + block_status_name(s);
		for (double v : d.values)
			t += "," + (std::isnan(v) ? std::string() : value_or_null(v).dump());
		t += bin + "\n";
	}
	return t;
}

} // namespace camhost

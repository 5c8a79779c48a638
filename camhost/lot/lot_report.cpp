// SPDX-License-Identifier: Apache-2.0
#include "camhost/lot/lot_report.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include <fmt/printf.h>

#include "model/content_hash.h"
#include "camhost/io/json_text.h"
#include "camhost/io/printable.h"
#include "camhost/lot/release.h"
#include "camhost/io/text_format.h"

namespace camhost {

namespace {

// Turns a finished lot analysis into the plain-text summary, and single dump summaries into JSON
// records or CSV rows. The summary reads the analysis and the dump list together: findings,
// duplicate groups and the median module hold indexes into that list, so both must come from the
// same lot. The record and row writers need no analysis and can run file by file. The CSV header,
// row and bin columns are built separately and must agree on column order and count.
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

} // namespace

std::string lot_text(const lot_context &lot)
{
	const lot_analysis &a = lot.analysis;
	// The last two counts are differences: 10 files with 9 dumps, 7 of them valid, give 2 invalid
	// and 1 not a dump.
	std::string t = format("camhost lot %s (%s): %zu files, %zu dumps, %zu valid, %zu invalid, "
			       "%zu not dumps\n",
			       lot.module.name, lot.module.layout->title, a.files, a.dumps, a.valid,
			       a.dumps - a.valid, a.files - a.dumps);
	if (!lot.library.empty()) {
		t += format("cross-check: %zu dumps through %s, %zu differences\n", a.cross_checked,
			    printable_text(lot.library).c_str(), a.count_of(finding_kind::library));
	}
	// This total includes findings past the cap, so it can exceed the number of lines listed below
	// it.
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
	// analyse_lot sizes a.blocks from this same layout, so one index serves both.
	for (size_t b = 0; b < blocks.size(); b++)
		t += format("  %-16s %6zu %6zu %13zu %9zu\n", blocks[b].name, a.blocks[b].valid,
			    a.blocks[b].empty, a.blocks[b].bad_checksum, a.blocks[b].bad_flag);

	t += format("quantities (outliers beyond %s MAD from the median)\n",
		    number_text(lot.outlier_mad).c_str());
	t += format("  %-24s %6s %10s %10s %10s %10s %10s %10s %8s\n", "name", "count", "min", "p1",
		    "median", "p99", "max", "MAD", "outliers");
	// a.stats holds one entry per quantity in the same order. Outliers lie in one flat list, which
	// is counted again for each row.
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

// Keys are written in call order, so a new key has to be inserted at its alphabetical place by
// hand.
std::string dump_record_text(const dump_summary &d, const check_plan *check,
			     std::span<const uint8_t> image, std::span<const block_state> states,
			     const grid_summaries &grids)
{
	std::string text;
	/* A rear main dump's record is about 3.3 KB: one allocation instead of eight. */
	if (d.is_dump)
		text.reserve(4096);
	json_writer w(text);
	w.begin_object();
	// A file that is no dump gets only path, reason and valid; the plan, image, states and grids
	// go unused.
	if (!d.is_dump) {
		w.key("path");
		w.string(d.path);
		w.key("reason");
		w.string(d.reason);
		w.key("valid");
		w.boolean(false);
		w.end_object();
		return text;
	}
	w.key("bytes");
	w.number(d.bytes);
	w.key("check");
	if (check)
		check->write(w, image, states, grids);
	else
		w.null();
	// A missing key means the dump was not cross-checked; an empty array means it was and nothing
	// differed.
	if (d.cross_checked) {
		w.key("cross_check");
		w.begin_array();
		for (const cross_finding &f : d.cross) {
			w.begin_object();
			w.key("decoder");
			w.string(f.decoder);
			w.key("field");
			w.string(f.field);
			w.key("library");
			w.string(f.library);
			w.end_object();
		}
		w.end_array();
	}
	w.key("hash");
	w.string(hash_text(d.hash));
	w.key("identity");
	if (d.identity.empty())
		w.null();
	else
		w.string(d.identity);
	w.key("path");
	w.string(d.path);
	w.key("valid");
	w.boolean(d.valid);
	w.end_object();
	return text;
}

std::string lot_csv_header(const family_layout &layout, bool with_bins)
{
	std::string t = "path,valid,reason,bytes,hash,identity,warnings,library_differences";
	for (const layout_block &b : layout.blocks)
		(t += ',') += b.name;
	for (const lot_quantity &q : lot_quantities(layout))
		(t += ',') += q.name;
	if (with_bins)
		t += ",bin,failed_tests";
	t += '\n';
	return t;
}

// The quantities argument only pads rows of files that are not dumps. A dump's row takes its width
// from its own block_status and values, which must match the header's columns.
std::string lot_csv_row(const dump_summary &d, const family_layout &layout, size_t quantities)
{
	std::string t;
	/* A rear main dump's row is about 470 bytes: one allocation. */
	t.reserve(512);
	append_csv_field(t, d.path);
	t += d.is_dump && d.valid ? ",true," : ",false,";
	append_csv_field(t, d.reason);
	t += ',';
	if (!d.is_dump) {
		// The comma before bytes is already written. Four more open hash, identity, warnings and
		// library_differences, then one opens each block and quantity: 3 blocks and 5 quantities
		// take 12 commas.
		t.append(4 + layout.blocks.size() + quantities, ',');
		return t;
	}
	append_json_number(t, d.bytes);
	(t += ',') += hash_text(d.hash);
	t += ',';
	append_csv_field(t, d.identity);
	t += ',';
	append_json_number(t, d.warnings.size());
	t += ',';
	// Left empty without a cross-check, so that 0 means compared and equal.
	if (d.cross_checked)
		append_json_number(t, d.cross.size());
	for (block_status s : d.block_status)
		(t += ',') += block_status_name(s);
	/* A value as the JSON record would write it; none when it is NaN. */
	json_chars numbers;
	for (double v : d.values) {
		// Makes room for the comma and the longest number before either is put, moving the full
		// buffer into the row first.
		if (numbers.room() < kNumberChars + 1) {
			t += numbers.text();
			numbers.clear();
		}
		numbers.put(',');
		if (!std::isnan(v))
			numbers.number(v);
	}
	// Values put since the last flush are still in the buffer.
	t += numbers.text();
	return t;
}

void append_csv_bin(std::string &row, const dump_bin &b)
{
	std::string tests;
	for (const std::string &name : b.failed_tests)
		(tests += tests.empty() ? "" : ";") += name;
	// Starts with a comma because the row ends without one; failing tests a and b share one field,
	// a;b.
	row += ',';
	append_json_number(row, static_cast<int>(b.bin));
	row += ',';
	append_csv_field(row, tests);
}

} // namespace camhost

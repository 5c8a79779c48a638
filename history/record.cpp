// SPDX-License-Identifier: Apache-2.0
#include "history/record.h"

#include <cmath>
#include <ctime>

#include "model/content_hash.h"
#include "camhost/lot/lot_report.h"

namespace history {

namespace {

// Turns the screening results of a lot, one dump at a time, into the records the history stores.
// The constructor fills a header from the module description and the label; add() then judges a
// dump, fills its dump_record and updates the header's bin counts, pass count and yield. Copies
// are found through a map from content hash to first path, so dumps must be added in input order.
// The table below also fixes the order of the bin counts, and add() relies on pass being its first
// entry.
constexpr bin_desc kBins[] = {
	{ kBinPass, "pass" },
	{ kBinUnreadable, "unreadable" },
	{ kBinInvalidBlock, "invalid block" },
	{ kBinCopy, "copy" },
	{ kBinLibraryMismatch, "library mismatch" },
};

/* The bin and the failed tests of a file; copy_of names the earlier file it copies, if any. */
void judge(const family_layout &layout, const camhost::dump_summary &d, const std::string *copy_of,
	   dump_record &r)
{
	// Without a readable dump the other tests mean nothing, so the reason stands as the only
	// failing line.
	if (!d.is_dump) {
		r.bin = kBinUnreadable;
		r.failing.push_back(d.reason);
		return;
	}
	for (const camhost::block_fault &f : d.block_faults)
		r.failing.push_back(camhost::block_detail(layout, f));
	if (copy_of)
		r.failing.push_back("same content as " + *copy_of);
	for (const camhost::cross_finding &f : d.cross)
		r.failing.push_back(f.field + ": library " + f.library + ", decoder " + f.decoder);
	// The first failure in this order picks the bin, while failing keeps them all: a copy with an
	// invalid block goes to bin 3 but lists both.
	r.bin = !d.valid	  ? kBinInvalidBlock
		: copy_of	  ? kBinCopy
		: d.cross.empty() ? kBinPass
				  : kBinLibraryMismatch;
}

} // namespace

std::span<const bin_desc> all_bins()
{
	return kBins;
}

std::string bin_name(int bin)
{
	for (const bin_desc &b : kBins)
		if (b.bin == bin)
			return b.name;
	return "bin " + std::to_string(bin);
}

std::string failing_text(const dump_record &dump)
{
	std::string text;
	for (const std::string &test : dump.failing)
		text += (text.empty() ? "" : "\n") + test;
	return text;
}

lot_record_builder::lot_record_builder(const camhost::module_desc &module, size_t files,
				       const lot_label &label)
	: layout_(module.layout)
{
	lot_record &r = header_;
	r.id = label.id;
	r.module = module.name;
	r.station = label.station;
	r.screened_at = label.screened_at;
	r.camhost_version = label.camhost_version;
	r.files = files;
	for (const camhost::lot_quantity &q : camhost::lot_quantities(*module.layout))
		r.quantities.push_back(q.name);
	for (const layout_block &b : module.layout->blocks)
		r.blocks.push_back(b.name);
	for (const bin_desc &b : kBins)
		r.bin_counts.push_back({ b.bin, 0 });
}

dump_record lot_record_builder::add(const camhost::dump_summary &d)
{
	dump_record dr;
	dr.file = d.path;
	dr.bytes = d.bytes;
	const std::string *copy_of = nullptr;
	if (d.is_dump) {
		// try_emplace leaves an existing entry alone, so a third copy names the first file, not
		// the second.
		const auto [first, fresh] = first_of_content_.try_emplace(d.hash, d.path);
		copy_of = fresh ? nullptr : &first->second;
	}
	judge(*layout_, d, copy_of, dr);
	if (d.is_dump) {
		dr.content_hash = camhost::hash_text(d.hash);
		dr.calibration_hash = camhost::hash_text(d.calibration_hash);
		if (!d.identity.empty()) {
			dr.module_id = d.module_id;
			dr.build_date = d.build_date;
			dr.identity = d.identity;
		}
		dr.blocks = d.block_status;
		for (double v : d.values)
			dr.values.push_back(std::isnan(v) ? std::nullopt
							  : std::optional<double>(v));
	} else {
		// One empty value per quantity keeps the list aligned with header_.quantities.
		dr.values.assign(header_.quantities.size(), std::nullopt);
	}
	for (auto &[bin, count] : header_.bin_counts)
		count += dr.bin == bin ? 1 : 0;
	added_++;
	header_.passed = header_.bin_counts[0].second;
	// Divides by the files added so far, not by header_.files: 3 passes after 4 of 10 files give
	// 0.75.
	header_.yield = double(header_.passed) / double(added_);
	return dr;
}

std::string utc_now()
{
	const std::time_t now = std::time(nullptr);
	std::tm t{};
	gmtime_r(&now, &t);
	char text[32];
	strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &t);
	return text;
}

} // namespace history

// SPDX-License-Identifier: Apache-2.0
#include "history/record.h"

#include <cmath>
#include <ctime>

#include "model/content_hash.h"
#include "camhost/lot/lot_report.h"

namespace history {

namespace {

constexpr bin_desc kBins[] = {
	{ kBinPass, "pass" },
	{ kBinUnreadable, "unreadable" },
	{ kBinInvalidBlock, "invalid block" },
	{ kBinCopy, "copy" },
	{ kBinLibraryMismatch, "library mismatch" },
};

/* The bin and the failed tests of a file; copy_of names the earlier file it copies, if any. */
void judge(const camhost::dump_summary &d, const std::string *copy_of, dump_record &r)
{
	if (!d.is_dump) {
		r.bin = kBinUnreadable;
		r.failing.push_back(d.reason);
		return;
	}
	for (const std::string &detail : d.block_detail)
		if (!detail.empty())
			r.failing.push_back(detail);
	if (copy_of)
		r.failing.push_back("same content as " + *copy_of);
	for (const camhost::cross_finding &f : d.cross)
		r.failing.push_back(f.field + ": library " + f.library + ", decoder " + f.decoder);
	r.bin = !d.valid     ? kBinInvalidBlock
		: copy_of    ? kBinCopy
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

lot_record make_lot_record(const camhost::lot_context &lot, const lot_label &label)
{
	lot_record r;
	r.id = label.id;
	r.module = lot.module.name;
	r.station = label.station;
	r.screened_at = label.screened_at;
	r.camhost_version = label.camhost_version;
	for (const camhost::lot_quantity &q : lot.analysis.quantities)
		r.quantities.push_back(q.name);

	/* Every file of a same-content group after its first is a copy of the first. */
	std::vector<const std::string *> copy_of(lot.dumps.size(), nullptr);
	for (const camhost::duplicate_group &g : lot.analysis.same_content)
		for (size_t k = 1; k < g.dumps.size(); k++)
			copy_of[g.dumps[k]] = &lot.dumps[g.dumps[0]].path;

	const std::span<const layout_block> blocks = lot.module.layout->blocks;
	for (const layout_block &b : blocks)
		r.blocks.push_back(b.name);
	for (size_t i = 0; i < lot.dumps.size(); i++) {
		const camhost::dump_summary &d = lot.dumps[i];
		dump_record dr;
		dr.file = d.path;
		dr.bytes = d.bytes;
		judge(d, copy_of[i], dr);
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
				dr.values.push_back(std::isnan(v) ? std::nullopt : std::optional<double>(v));
		} else {
			dr.values.assign(r.quantities.size(), std::nullopt);
		}
		r.dumps.push_back(std::move(dr));
	}

	r.files = r.dumps.size();
	for (const bin_desc &b : kBins) {
		size_t n = 0;
		for (const dump_record &d : r.dumps)
			n += d.bin == b.bin ? 1 : 0;
		r.bin_counts.push_back({ b.bin, n });
	}
	r.passed = r.bin_counts[0].second;
	r.yield = r.files ? double(r.passed) / double(r.files) : 0.0;
	return r;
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

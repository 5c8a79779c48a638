// SPDX-License-Identifier: Apache-2.0
#include "camhost/lot/lot_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "camhost/io/each_index.h"
#include "camhost/io/text_format.h"
#include "model/content_hash.h"

namespace camhost {

namespace {

/* Below this many values the median absolute deviation says little: no outliers. */
constexpr size_t kOutlierMinCount = 20;

/* A block's count by its block_status, in that enum's order (model/quantities.h). */
constexpr size_t block_counts::*kCountOf[] = { &block_counts::valid, &block_counts::empty,
					       &block_counts::bad_flag,
					       &block_counts::bad_checksum };

/*
 * percentile() of the values sorted, found by selection rather than a
 * sort of the whole lot; the values are reordered. Not empty.
 */
double selected_percentile(std::vector<double> &values, double p)
{
	const double rank = p * double(values.size() - 1);
	const size_t below = static_cast<size_t>(std::floor(rank));
	const auto at = values.begin() + static_cast<ptrdiff_t>(below);
	std::nth_element(values.begin(), at, values.end());
	if (below + 1 >= values.size())
		return *at;
	const double next = *std::min_element(at + 1, values.end());
	return *at + (next - *at) * (rank - double(below));
}

/* Dumps that share a hash, each group in path order; the pairs are (hash, dump). */
std::vector<duplicate_group> groups_of(std::vector<std::pair<uint64_t, size_t>> by_hash)
{
	std::sort(by_hash.begin(), by_hash.end());
	std::vector<duplicate_group> groups;
	for (size_t i = 0, end; i < by_hash.size(); i = end) {
		for (end = i + 1; end < by_hash.size() && by_hash[end].first == by_hash[i].first;)
			end++;
		if (end - i < 2)
			continue;
		duplicate_group g{ hash_text(by_hash[i].first), {} };
		for (size_t k = i; k < end; k++)
			g.dumps.push_back(by_hash[k].second);
		groups.push_back(std::move(g));
	}
	/* In the order of their first file, which is the order of the paths. */
	std::sort(groups.begin(), groups.end(),
		  [](const auto &a, const auto &b) { return a.dumps[0] < b.dumps[0]; });
	return groups;
}

/*
 * The worst kMaxFindings findings in the order they are listed (kind,
 * then dump, then the order they were found in) and a count of all of
 * them by kind. The kept ones are a heap whose top is the mildest, so
 * that a finding past the cap costs no string.
 */
class finding_selection
{
public:
	/* text() is called only for a finding among the worst so far. */
	template <class Text> void add(finding_kind kind, size_t dump, Text &&text)
	{
		counts_[static_cast<size_t>(kind)]++;
		const rank r{ kind, dump, found_++ };
		if (kept_.size() == kMaxFindings) {
			if (!(r < kept_.front().order))
				return;
			std::pop_heap(kept_.begin(), kept_.end(), worse);
			kept_.pop_back();
		}
		kept_.push_back({ r, text() });
		std::push_heap(kept_.begin(), kept_.end(), worse);
	}

	/* The kept findings, worst first, and the counts, into the analysis. */
	void move_into(lot_analysis &a)
	{
		std::sort_heap(kept_.begin(), kept_.end(), worse);
		a.findings.reserve(kept_.size());
		for (kept &k : kept_)
			a.findings.push_back({ k.order.kind, k.order.dump, std::move(k.text) });
		kept_.clear();
		a.finding_counts = counts_;
	}

private:
	struct rank {
		finding_kind kind;
		size_t dump;
		size_t found;
		auto operator<=>(const rank &) const = default;
	};
	struct kept {
		rank order;
		std::string text;
	};
	static bool worse(const kept &x, const kept &y) { return x.order < y.order; }

	std::vector<kept> kept_;
	std::array<size_t, kFindingKinds> counts_{};
	size_t found_ = 0;
};

void add_duplicate_findings(finding_selection &found, const std::vector<dump_summary> &dumps,
			    const std::vector<duplicate_group> &groups, finding_kind kind,
			    const char *what)
{
	for (const duplicate_group &g : groups)
		for (size_t k = 1; k < g.dumps.size(); k++) {
			/* A copied dump is reported once, as a copy. */
			if (kind == finding_kind::duplicate_calibration &&
			    dumps[g.dumps[k]].hash == dumps[g.dumps[0]].hash)
				continue;
			found.add(kind, g.dumps[k], [&] {
				return std::string(what) + " " + dumps[g.dumps[0]].path + " (" +
				       g.key + ")";
			});
		}
}

/* One quantity's statistics and outliers, which depend on no other quantity. */
struct quantity_result {
	quantity_stats stats;
	std::vector<lot_outlier> outliers; /* in path order */
};

/*
 * The lot's values of one quantity are read from the summaries once, with
 * the dump each came from: the outliers are then looked for in that
 * array, not in the summaries again, whose values lie apart in memory.
 */
quantity_result analyse_quantity(const std::vector<dump_summary> &dumps, size_t q,
				 double outlier_mad)
{
	std::vector<size_t> dump_of;
	const std::vector<double> values = quantity_values(dumps, q, false, &dump_of);
	quantity_result r{ describe_values(values), {} };
	const quantity_stats &s = r.stats;
	for (size_t k = 0; k < values.size() && s.count >= kOutlierMinCount; k++) {
		const double off = std::fabs(values[k] - s.median);
		/* With no spread at all, any other value stands out. */
		const double distance = s.mad > 0 ? off / s.mad
					: off > 0 ? std::numeric_limits<double>::infinity()
						  : 0.0;
		if (distance > outlier_mad)
			r.outliers.push_back({ dump_of[k], q, values[k], distance });
	}
	return r;
}

} // namespace

double percentile(std::span<const double> sorted, double p)
{
	const double rank = p * double(sorted.size() - 1);
	const size_t below = static_cast<size_t>(std::floor(rank));
	if (below + 1 >= sorted.size())
		return sorted.back();
	const double fraction = rank - double(below);
	return sorted[below] + (sorted[below + 1] - sorted[below]) * fraction;
}

quantity_stats describe_values(std::vector<double> values)
{
	quantity_stats s;
	s.count = values.size();
	if (values.empty())
		return s;
	const auto [min, max] = std::minmax_element(values.begin(), values.end());
	s.min = *min;
	s.max = *max;
	s.p1 = selected_percentile(values, 0.01);
	s.median = selected_percentile(values, 0.5);
	s.p99 = selected_percentile(values, 0.99);
	for (double &v : values)
		v = std::fabs(v - s.median);
	s.mad = selected_percentile(values, 0.5);
	return s;
}

const char *finding_kind_name(finding_kind kind)
{
	/* In finding_kind's order (lot_stats.h). */
	constexpr const char *kNames[kFindingKinds] = { "library differs", "not a dump",
							"invalid",	   "warning",
							"duplicate",	   "same calibration",
							"outlier" };
	return kNames[static_cast<size_t>(kind)];
}

std::vector<double> quantity_values(const std::vector<dump_summary> &dumps, size_t q,
				    bool every_block_valid, std::vector<size_t> *dump_of)
{
	std::vector<double> values;
	values.reserve(dumps.size());
	if (dump_of)
		dump_of->reserve(dumps.size());
	for (size_t i = 0; i < dumps.size(); i++) {
		const dump_summary &d = dumps[i];
		if (!d.is_dump || (every_block_valid && !d.valid) || std::isnan(d.values[q]))
			continue;
		values.push_back(d.values[q]);
		if (dump_of)
			dump_of->push_back(i);
	}
	return values;
}

std::string number_text(double value)
{
	if (std::isinf(value))
		return value > 0 ? "inf" : "-inf";
	if (std::isnan(value))
		return "-";
	return format("%.6g", value);
}

namespace {

/*
 * What the lot's files say one by one, the copies among them and the
 * findings of both, in the order they are listed; no quantity's values.
 */
void tally_files(const family_layout &layout, const std::vector<dump_summary> &dumps,
		 lot_analysis &a, finding_selection &found)
{
	const std::span<const layout_block> blocks = layout.blocks;
	std::vector<std::pair<uint64_t, size_t>> by_hash, by_calibration;
	for (size_t i = 0; i < dumps.size(); i++) {
		const dump_summary &d = dumps[i];
		if (!d.is_dump) {
			found.add(finding_kind::not_a_dump, i, [&] { return d.reason; });
			continue;
		}
		a.dumps++;
		a.valid += d.valid ? 1 : 0;
		a.cross_checked += d.cross_checked ? 1 : 0;
		for (size_t b = 0; b < blocks.size(); b++)
			(a.blocks[b].*kCountOf[static_cast<size_t>(d.block_status[b])])++;
		for (const block_fault &f : d.block_faults)
			found.add(finding_kind::invalid, i,
				  [&] { return block_detail(layout, f); });
		for (const std::string &w : d.warnings)
			found.add(finding_kind::warning, i, [&] { return w; });
		for (const cross_finding &f : d.cross)
			found.add(finding_kind::library, i, [&] {
				return f.field + ": library " + f.library + ", decoder " +
				       f.decoder;
			});
		by_hash.push_back({ d.hash, i });
		if (d.calibration_valid)
			by_calibration.push_back({ d.calibration_hash, i });
	}
	a.same_content = groups_of(std::move(by_hash));
	a.same_calibration = groups_of(std::move(by_calibration));
	/* Copies of one dump are a content group; a calibration group needs two contents. */
	std::erase_if(a.same_calibration, [&](const duplicate_group &g) {
		return std::all_of(g.dumps.begin(), g.dumps.end(), [&](size_t i) {
			return dumps[i].hash == dumps[g.dumps[0]].hash;
		});
	});
	add_duplicate_findings(found, dumps, a.same_content, finding_kind::duplicate,
			       "same content as");
	add_duplicate_findings(found, dumps, a.same_calibration,
			       finding_kind::duplicate_calibration, "same calibration data as");
}

/*
 * The median module: mean falloff of the lens-shading channels nearest
 * the lot's median; none for a family that screens no falloff.
 */
std::optional<size_t> median_module(const std::vector<lot_quantity> &quantities,
				    const std::vector<dump_summary> &dumps)
{
	std::vector<size_t> falloff_at;
	for (size_t q = 0; q < quantities.size(); q++)
		if (quantities[q].name.ends_with(".falloff"))
			falloff_at.push_back(q);
	std::vector<double> means;
	std::vector<size_t> mean_of;
	for (size_t i = 0; i < dumps.size() && !falloff_at.empty(); i++) {
		if (!dumps[i].is_dump || std::isnan(dumps[i].values[falloff_at[0]]))
			continue;
		double sum = 0;
		for (size_t q : falloff_at)
			sum += dumps[i].values[q];
		means.push_back(sum / double(falloff_at.size()));
		mean_of.push_back(i);
	}
	if (means.empty())
		return std::nullopt;
	std::vector<double> selected = means;
	const double median = selected_percentile(selected, 0.5);
	/* The first of equally near ones. */
	const auto nearest = std::min_element(means.begin(), means.end(), [&](double x, double y) {
		return std::fabs(x - median) < std::fabs(y - median);
	});
	return mean_of[static_cast<size_t>(nearest - means.begin())];
}

} // namespace

lot_analysis analyse_lot(const module_desc &module, const std::vector<dump_summary> &dumps,
			 double outlier_mad, unsigned jobs)
{
	lot_analysis a;
	a.quantities = lot_quantities(*module.layout);
	a.blocks.resize(module.layout->blocks.size());
	a.files = dumps.size();
	finding_selection found;

	/*
	 * On up to jobs threads, the longest tasks first: the files' tally,
	 * the median module, then each quantity's selections of its
	 * percentiles. Together they are most of the time the lot spends
	 * after its files are screened; none depends on another.
	 */
	constexpr size_t kFileTasks = 2;
	std::vector<quantity_result> results(a.quantities.size());
	for_each_index(kFileTasks + results.size(), jobs, [&](size_t task) {
		if (task == 0)
			tally_files(*module.layout, dumps, a, found);
		else if (task == 1)
			a.median_module = median_module(a.quantities, dumps);
		else
			results[task - kFileTasks] =
				analyse_quantity(dumps, task - kFileTasks, outlier_mad);
	});
	for (const quantity_result &r : results) {
		a.stats.push_back(r.stats);
		for (const lot_outlier &o : r.outliers) {
			a.outliers.push_back(o);
			found.add(finding_kind::outlier, o.dump, [&] {
				return a.quantities[o.quantity].name + " " + number_text(o.value) +
				       " (median " + number_text(r.stats.median) + ", " +
				       number_text(o.distance) + " MAD)";
			});
		}
	}

	found.move_into(a);
	return a;
}

size_t lot_analysis::findings_in_all() const
{
	return std::accumulate(finding_counts.begin(), finding_counts.end(), size_t(0));
}

std::string unlisted_findings(const lot_analysis &a, size_t listed)
{
	std::array<size_t, kFindingKinds> rest = a.finding_counts;
	for (size_t i = 0; i < listed && i < a.findings.size(); i++)
		rest[static_cast<size_t>(a.findings[i].kind)]--;
	const size_t total = std::accumulate(rest.begin(), rest.end(), size_t(0));
	if (total == 0)
		return "";
	std::string text = std::to_string(total) + " more:";
	for (size_t k = 0; k < kFindingKinds; k++)
		if (rest[k] > 0)
			text += (text.back() == ':' ? " " : ", ") + std::to_string(rest[k]) + " " +
				finding_kind_name(static_cast<finding_kind>(k));
	return text;
}

} // namespace camhost

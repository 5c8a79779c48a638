// SPDX-License-Identifier: Apache-2.0
/*
 * Time of each entry point of each family against its floors, at log
 * level 0 and 5, on the decode path (no side file) and the full path (side
 * files written). The floors: memcpy of the bytes the entry reads and
 * writes; storing only the written bytes; on the full path the copy plus
 * the same side-file writes; for the front format entry the copy plus the
 * same log calls.
 *
 * Each iteration is one pair: a batch of entry calls and a batch of each
 * floor, timed back to back in alternating order, so that a busy spell of
 * a shared machine falls on both sides of a pair. What is reported is the
 * median of the per-pair ratios over every iteration of every repetition,
 * with their interquartile range, after Google Benchmark's own report.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "benchmarks/workload.h"

using namespace cambench;

namespace {

enum class floor_kind { copy, store, copy_and_files, copy_and_log };
constexpr floor_kind kFloorKinds[] = { floor_kind::copy, floor_kind::store,
				       floor_kind::copy_and_files, floor_kind::copy_and_log };
constexpr size_t kFloors = std::size(kFloorKinds);

struct case_key {
	size_t family_index;
	entry_kind entry;
	export_path path;
	int level;
};

/* Every pair of every repetition of one case. */
struct case_pairs {
	case_key key;
	double log_calls = 0;
	bool has_floor[kFloors] = {};
	std::vector<double> entry_ns;
	std::vector<double> floor_ns[kFloors];
	std::vector<double> ratio[kFloors];
};

std::vector<case_pairs> g_cases;
bool g_case_failed;

std::string name_of(const case_key &key)
{
	const family &fam = families()[key.family_index];
	return case_name(fam, key.entry, key.path, "level" + std::to_string(key.level));
}

/* Per-call time of a batch of calls. */
template <typename Fn> double batch_ns(unsigned calls, Fn &&fn)
{
	const auto start = std::chrono::steady_clock::now();
	for (unsigned i = 0; i < calls; i++) {
		fn();
		benchmark::ClobberMemory();
	}
	const auto stop = std::chrono::steady_clock::now();
	return std::chrono::duration<double, std::nano>(stop - start).count() / calls;
}

/*
 * Enough calls per batch that the clock's resolution does not matter:
 * about 2 µs. Google Benchmark's time per iteration is that of a batch.
 */
template <typename Fn> unsigned calls_per_batch(Fn &&fn)
{
	const double ns = batch_ns(16, fn);
	const double calls = ns > 0 ? 2000.0 / ns : 256;
	return unsigned(std::clamp(calls, 1.0, 256.0));
}

void run_pairs(benchmark::State &st, size_t index)
{
	case_pairs &pairs = g_cases[index];
	const case_key &key = pairs.key;
	const family &fam = families()[key.family_index];
	workload work(fam, key.path, key.level);
	if (!work.error().empty()) {
		st.SkipWithError(work.error().c_str());
		return;
	}
	const entry_traffic traffic = fam.traffic(key.entry, key.path);
	const uint32_t read = traffic.read_bytes();
	const uint32_t written = traffic.written_bytes();

	auto entry = [&] { work.call(key.entry); };
	auto floor = [&](floor_kind kind) {
		switch (kind) {
		case floor_kind::copy:
			work.copy_baseline(read, written);
			break;
		case floor_kind::store:
			work.store_baseline(written);
			break;
		case floor_kind::copy_and_files:
			work.copy_baseline(read, written);
			for (uint32_t f = 0; f < traffic.files_written; f++)
				work.file_baseline(fam.export_bytes);
			break;
		case floor_kind::copy_and_log:
			work.copy_baseline(read, written);
			work.log_baseline(key.entry);
			break;
		}
	};
	/* For a profile of the entry alone: CAMCAL_BENCH_ENTRY_ONLY=1 times no floor. */
	const bool with_floors = !getenv("CAMCAL_BENCH_ENTRY_ONLY");
	pairs.has_floor[size_t(floor_kind::copy)] = with_floors;
	pairs.has_floor[size_t(floor_kind::store)] = with_floors;
	pairs.has_floor[size_t(floor_kind::copy_and_files)] = with_floors &&
							      traffic.files_written > 0;
	pairs.has_floor[size_t(floor_kind::copy_and_log)] = with_floors &&
							    work.has_log_baseline(key.entry);

	work.reset_log_calls();
	entry();
	pairs.log_calls = double(work.log_calls());

	const unsigned calls = calls_per_batch(entry);
	bool floors_first = false;
	double floor_ns[kFloors] = {};
	for (auto _ : st) {
		auto time_floors = [&] {
			for (size_t f = 0; f < kFloors; f++)
				if (pairs.has_floor[f])
					floor_ns[f] =
						batch_ns(calls, [&] { floor(kFloorKinds[f]); });
		};
		double entry_ns;
		if (floors_first) {
			time_floors();
			entry_ns = batch_ns(calls, entry);
		} else {
			entry_ns = batch_ns(calls, entry);
			time_floors();
		}
		floors_first = !floors_first;
		/* The batch's time, so that --benchmark_min_time bounds the entry's batches. */
		st.SetIterationTime(entry_ns * calls * 1e-9);

		pairs.entry_ns.push_back(entry_ns);
		for (size_t f = 0; f < kFloors; f++) {
			if (!pairs.has_floor[f])
				continue;
			pairs.floor_ns[f].push_back(floor_ns[f]);
			pairs.ratio[f].push_back(floor_ns[f] > 0 ? entry_ns / floor_ns[f] : 0);
		}
	}
	st.counters["log_calls"] = pairs.log_calls;
	st.counters["bytes"] = double(read + written);
}

void register_all()
{
	for (size_t f = 0; f < families().size(); f++) {
		const family &fam = families()[f];
		for (export_path path : { export_path::decode, export_path::full })
			for (entry_kind entry : entries_of(fam))
				for (int level : kLogLevels)
					g_cases.push_back({ .key = { f, entry, path, level } });
	}
	for (size_t i = 0; i < g_cases.size(); i++)
		benchmark::RegisterBenchmark(name_of(g_cases[i].key).c_str(), run_pairs, i)
			->UseManualTime()
			->Unit(benchmark::kNanosecond);
}

/* The value below which a share q of the values lie (nearest rank). */
double quantile(std::vector<double> values, double q)
{
	if (values.empty())
		return 0;
	std::sort(values.begin(), values.end());
	const size_t rank = size_t(q * double(values.size() - 1) + 0.5);
	return values[rank];
}

void print_ratio(const std::vector<double> &ratios)
{
	if (ratios.empty()) {
		printf(" | |");
		return;
	}
	printf(" %.2f | %.2f–%.2f |", quantile(ratios, 0.5), quantile(ratios, 0.25),
	       quantile(ratios, 0.75));
}

void print_table()
{
	printf("\n| family | path | entry | level | bytes | pairs | entry ns | memcpy ns | ratio | "
	       "25–75 %% | store ns | ratio | 25–75 %% | memcpy+files ns | ratio | 25–75 %% | "
	       "memcpy+log ns | ratio | 25–75 %% | log calls |\n");
	printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
	for (const case_pairs &pairs : g_cases) {
		if (pairs.entry_ns.empty())
			continue;
		const case_key &key = pairs.key;
		const family &fam = families()[key.family_index];
		const entry_traffic traffic = fam.traffic(key.entry, key.path);
		printf("| %s | %s | %s | %d | %u | %zu | %.0f |", fam.name, path_name(key.path),
		       entry_name(key.entry), key.level,
		       traffic.read_bytes() + traffic.written_bytes(), pairs.entry_ns.size(),
		       quantile(pairs.entry_ns, 0.5));
		for (size_t f = 0; f < kFloors; f++) {
			if (pairs.has_floor[f])
				printf(" %.0f |", quantile(pairs.floor_ns[f], 0.5));
			else
				printf(" |");
			print_ratio(pairs.ratio[f]);
		}
		printf(" %.0f |\n", pairs.log_calls);
	}
	fflush(stdout);
}

/* Google Benchmark's console report, then the table of paired ratios. */
class ratio_reporter : public benchmark::ConsoleReporter
{
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &run : runs)
			if (run.error_occurred)
				g_case_failed = true;
		ConsoleReporter::ReportRuns(runs);
	}

	void Finalize() override
	{
		ConsoleReporter::Finalize();
		print_table();
	}
};

} // namespace

int main(int argc, char **argv)
{
	register_all();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	ratio_reporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return g_case_failed ? 1 : 0;
}

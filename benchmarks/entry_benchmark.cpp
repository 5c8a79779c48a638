// SPDX-License-Identifier: Apache-2.0
/*
 * Time of each entry point of each family against the time of copying the
 * bytes it reads and writes, at log level 0 and 5, on the decode path (no
 * side file) and the full path (side files written). On the full path a
 * second reference adds the same side-file writes to the copy. After
 * Google Benchmark's own report a table gives the ratios, from the median
 * of the repetitions when there are several.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "benchmarks/workload.h"

using namespace cambench;

namespace {

enum class measure { entry, copy, copy_and_files };

struct case_key {
	size_t family_index;
	entry_kind entry;
	export_path path;
	measure what;
	int level;	/* entry measures only */

	bool operator<(const case_key &o) const
	{
		return std::tie(family_index, path, entry, what, level) <
		       std::tie(o.family_index, o.path, o.entry, o.what, o.level);
	}
};

struct case_result {
	double ns = 0;
	double log_calls = 0;
	bool median = false;
};

std::map<std::string, case_key> g_names;
std::map<case_key, case_result> g_results;
bool g_case_failed;

std::string name_of(const case_key &key)
{
	const family &fam = families()[key.family_index];
	switch (key.what) {
	case measure::entry:
		return case_name(fam, key.entry, key.path, "level" + std::to_string(key.level));
	case measure::copy:
		return case_name(fam, key.entry, key.path, "memcpy");
	case measure::copy_and_files:
		return case_name(fam, key.entry, key.path, "memcpy+files");
	}
	return "";
}

void run_entry(benchmark::State &st, case_key key)
{
	workload work(families()[key.family_index], key.path, key.level);
	if (!work.error().empty()) {
		st.SkipWithError(work.error().c_str());
		return;
	}
	work.reset_log_calls();
	for (auto _ : st)
		work.call(key.entry);
	st.counters["log_calls"] = benchmark::Counter(double(work.log_calls()),
						      benchmark::Counter::kAvgIterations);
}

void run_baseline(benchmark::State &st, case_key key)
{
	const family &fam = families()[key.family_index];
	workload work(fam, key.path, 0);
	if (!work.error().empty()) {
		st.SkipWithError(work.error().c_str());
		return;
	}
	const entry_traffic traffic = fam.traffic(key.entry, key.path);
	const uint32_t read = traffic.read_bytes();
	const uint32_t written = traffic.written_bytes();
	const uint32_t files = key.what == measure::copy_and_files ? traffic.files_written : 0;
	for (auto _ : st) {
		work.copy_baseline(read, written);
		for (uint32_t f = 0; f < files; f++)
			work.file_baseline(fam.export_bytes);
		benchmark::ClobberMemory();
	}
	st.counters["bytes"] = double(read + written);
}

void add(const case_key &key)
{
	g_names[name_of(key)] = key;
	auto *bench = key.what == measure::entry
			      ? benchmark::RegisterBenchmark(name_of(key).c_str(), run_entry, key)
			      : benchmark::RegisterBenchmark(name_of(key).c_str(), run_baseline, key);
	bench->Unit(benchmark::kNanosecond);
}

void register_all()
{
	for (size_t f = 0; f < families().size(); f++) {
		const family &fam = families()[f];
		for (export_path path : { export_path::decode, export_path::full }) {
			for (entry_kind entry : entries_of(fam)) {
				add({ f, entry, path, measure::copy, 0 });
				if (fam.traffic(entry, path).files_written > 0)
					add({ f, entry, path, measure::copy_and_files, 0 });
				for (int level : kLogLevels)
					add({ f, entry, path, measure::entry, level });
			}
		}
	}
}

const case_result *result_of(const case_key &key)
{
	const auto found = g_results.find(key);
	return found == g_results.end() || found->second.ns <= 0 ? nullptr : &found->second;
}

/* Google Benchmark's console report, keeping each case's time for the ratio table. */
class ratio_reporter : public benchmark::ConsoleReporter
{
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &run : runs)
			keep(run);
		ConsoleReporter::ReportRuns(runs);
	}

	void Finalize() override
	{
		ConsoleReporter::Finalize();
		print_table();
	}

private:
	static void keep(const Run &run)
	{
		if (run.error_occurred) {
			g_case_failed = true;
			return;
		}
		const bool is_median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
		if (run.run_type == Run::RT_Aggregate && !is_median)
			return;
		const auto named = g_names.find(run.run_name.str());
		if (named == g_names.end())
			return;
		case_result &result = g_results[named->second];
		if (result.median && !is_median)
			return;
		result.median = is_median;
		result.ns = run.GetAdjustedRealTime();
		const auto calls = run.counters.find("log_calls");
		result.log_calls = calls == run.counters.end() ? 0 : double(calls->second);
	}

	static void print_table()
	{
		printf("\n| family | path | entry | level | bytes | entry ns | memcpy ns | ratio | "
		       "memcpy+files ns | ratio | log calls |\n");
		printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
		for (const auto &[key, result] : g_results) {
			if (key.what != measure::entry)
				continue;
			const family &fam = families()[key.family_index];
			const entry_traffic traffic = fam.traffic(key.entry, key.path);
			case_key copy = key;
			copy.what = measure::copy;
			copy.level = 0;
			const case_result *base = result_of(copy);
			copy.what = measure::copy_and_files;
			const case_result *files = result_of(copy);
			printf("| %s | %s | %s | %d | %u | %.0f |", fam.name, path_name(key.path),
			       entry_name(key.entry), key.level,
			       traffic.read_bytes() + traffic.written_bytes(), result.ns);
			if (base)
				printf(" %.0f | %.1f |", base->ns, result.ns / base->ns);
			else
				printf(" | |");
			if (files)
				printf(" %.0f | %.2f |", files->ns, result.ns / files->ns);
			else
				printf(" | |");
			printf(" %.0f |\n", result.log_calls);
		}
		fflush(stdout);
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

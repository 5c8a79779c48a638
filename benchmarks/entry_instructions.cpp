// SPDX-License-Identifier: Apache-2.0
/*
 * Instruction counts of single entry calls, for valgrind's callgrind tool:
 *
 *   valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=DIR/cg.out \
 *       entry_instructions
 *
 * Each case is set up and warmed up (one round of the host's calls) with
 * collection off, then exactly one call, or one copy baseline, is
 * collected and dumped under the case's name. Prints the log calls of
 * each case; scripts/benchmarks reads the counts from the dumps.
 */
#include <cstdio>
#include <string>

#include <valgrind/callgrind.h>

#include "benchmarks/workload.h"

using namespace cambench;

namespace {

void dump(const std::string &name)
{
	CALLGRIND_DUMP_STATS_AT(name.c_str());
}

} // namespace

int main()
{
	for (const family &fam : families()) {
		for (export_path path : { export_path::decode, export_path::full }) {
			for (int level : kLogLevels) {
				workload work(fam, path, level);
				if (!work.error().empty()) {
					fprintf(stderr, "%s: %s\n", fam.module, work.error().c_str());
					return 1;
				}
				for (entry_kind entry : entries_of(fam)) {
					const std::string name =
						case_name(fam, entry, path, "level" + std::to_string(level));
					work.reset_log_calls();
					CALLGRIND_TOGGLE_COLLECT;
					work.call(entry);
					CALLGRIND_TOGGLE_COLLECT;
					dump(name);
					printf("%s log_calls %zu\n", name.c_str(), work.log_calls());

					if (level != 0)
						continue;
					const entry_traffic traffic = fam.traffic(entry, path);
					const uint32_t read = traffic.read_bytes();
					const uint32_t written = traffic.written_bytes();
					CALLGRIND_TOGGLE_COLLECT;
					work.copy_baseline(read, written);
					CALLGRIND_TOGGLE_COLLECT;
					dump(case_name(fam, entry, path, "memcpy"));
					printf("%s bytes %u\n", case_name(fam, entry, path, "memcpy").c_str(),
					       read + written);
				}
			}
		}
	}
	return 0;
}

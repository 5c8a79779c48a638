// SPDX-License-Identifier: Apache-2.0
/*
 * Instruction counts of single entry calls and of their floors. Each case
 * is set up and warmed up (one round of the host's calls) outside the
 * count, then exactly one call, or one floor, runs between
 * instructions_begin() and instructions_end().
 *
 * Native build, under valgrind's callgrind tool: the two markers switch
 * collection on and off and dump the count under the case's name.
 *
 *   valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=DIR/cg.out \
 *       entry_instructions
 *
 * ARM build, under qemu-user's single-step trace (one translation block,
 * and so one trace line, per executed guest instruction):
 *
 *   qemu-arm -L /usr/arm-linux-gnueabi -singlestep -d exec,nochain -D TRACE \
 *       entry_instructions
 *
 * the trace names the markers by symbol, and scripts/count-arm-instructions
 * counts the lines between each pair. The markers' own instructions and
 * the call sequence are the same for a case and its floors.
 *
 * Prints, in the order of the counted stretches, "name counted", and the
 * log calls and bytes of each case.
 */
#include <cstdio>
#include <string>

#include "benchmarks/workload.h"

#ifdef CAMCAL_CALLGRIND
#include <valgrind/callgrind.h>
#endif

using namespace cambench;

extern "C" {

/* Kept out of line and named: the ARM trace finds them by symbol. */
__attribute__((noinline, used)) void instructions_begin(void)
{
#ifdef CAMCAL_CALLGRIND
	CALLGRIND_TOGGLE_COLLECT;
#endif
	asm volatile("" ::: "memory");
}

__attribute__((noinline, used)) void instructions_end(const char *name)
{
	/* The name is used here, so that no clone without it replaces the marker. */
	asm volatile("" ::"r"(name) : "memory");
#ifdef CAMCAL_CALLGRIND
	CALLGRIND_TOGGLE_COLLECT;
	CALLGRIND_DUMP_STATS_AT(name);
#endif
}
}

namespace {

/* Entries are warm from the workload's round; a floor is made warm here. */
enum class warm_up { done, first };

template <typename Fn> void count(const std::string &name, Fn &&fn, warm_up warm = warm_up::done)
{
	if (warm == warm_up::first)
		fn();
	instructions_begin();
	fn();
	instructions_end(name.c_str());
	printf("%s counted\n", name.c_str());
}

} // namespace

int main()
{
	for (const family &fam : families()) {
		for (export_path path : { export_path::decode, export_path::full }) {
			for (int level : kLogLevels) {
				workload work(fam, path, level);
				if (!work.error().empty()) {
					fprintf(stderr, "%s: %s\n", fam.module,
						work.error().c_str());
					return 1;
				}
				for (entry_kind entry : entries_of(fam)) {
					const std::string name = case_name(
						fam, entry, path, "level" + std::to_string(level));
					work.reset_log_calls();
					count(name, [&] { work.call(entry); });
					printf("%s log_calls %zu\n", name.c_str(),
					       work.log_calls());

					if (level != 0)
						continue;
					const entry_traffic traffic = fam.traffic(entry, path);
					const uint32_t read = traffic.read_bytes();
					const uint32_t written = traffic.written_bytes();
					count(
						case_name(fam, entry, path, "memcpy"),
						[&] { work.copy_baseline(read, written); },
						warm_up::first);
					printf("%s bytes %u\n",
					       case_name(fam, entry, path, "memcpy").c_str(),
					       read + written);
					count(
						case_name(fam, entry, path, "store"),
						[&] { work.store_baseline(written); },
						warm_up::first);
					if (work.has_log_baseline(entry))
						count(
							case_name(fam, entry, path, "memcpy+log"),
							[&] {
								work.copy_baseline(read, written);
								work.log_baseline(entry);
							},
							warm_up::first);
				}
			}
		}
	}
	return 0;
}

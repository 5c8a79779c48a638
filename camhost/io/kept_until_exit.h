/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A command's last large structure, kept until camhost exits instead of
 * destroyed: a lot's summaries are several small allocations a dump, most
 * made on other threads, and freeing them one by one after the lot's
 * outputs are written only delays the exit, which gives all of the
 * process's memory back at once (docs/performance.md, "The lot's serial
 * part"). The value stays reachable, so leak checkers do not count it.
 * For what ends a camhost command only: each call holds its value for
 * the rest of the process.
 */
#pragma once

#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace camhost {

template <class T> void keep_until_exit(T &&value)
{
	/* Never destroyed, and so never destroying what it holds. */
	static std::mutex *const lock = new std::mutex;
	static std::vector<const void *> *const kept = new std::vector<const void *>;
	const auto *held = new std::decay_t<T>(std::forward<T>(value));
	const std::lock_guard<std::mutex> guard(*lock);
	kept->push_back(held);
}

} // namespace camhost

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * work(i) for every i below count, on up to jobs threads (the caller's
 * among them), each taking the next index as it is free. The first
 * exception stops the others from taking more and is thrown again here,
 * once every thread has ended.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace camhost {

template <class Work> void for_each_index(size_t count, unsigned jobs, Work &&work)
{
	std::atomic<size_t> next{ 0 };
	std::exception_ptr failure;
	std::mutex failure_lock;
	auto take = [&] {
		try {
			for (size_t i; (i = next.fetch_add(1)) < count;)
				work(i);
		} catch (...) {
			next = count;
			std::lock_guard<std::mutex> guard(failure_lock);
			if (!failure)
				failure = std::current_exception();
		}
	};
	std::vector<std::thread> helpers;
	for (size_t j = 1; j < std::min<size_t>(jobs, count); j++)
		helpers.emplace_back(take);
	take();
	for (std::thread &t : helpers)
		t.join();
	if (failure)
		std::rethrow_exception(failure);
}

} // namespace camhost

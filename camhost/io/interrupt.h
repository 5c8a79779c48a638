/* SPDX-License-Identifier: Apache-2.0 */
/*
 * SIGINT, SIGTERM and SIGHUP during a long command. While a guard lives,
 * the three are blocked in every thread it was made before, and one
 * thread of its own waits for them: it runs the cleanup (temporary files
 * removed, helper processes stopped) and then lets the signal take its
 * default course, so that camhost ends with the signal's status (130 for
 * an interrupt in a shell) and leaves nothing half-written behind.
 * Make the guard before any other thread; a forked helper process must
 * unblock the signals itself (unblock_interrupts).
 */
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <signal.h>

namespace camhost {

class interrupt_guard
{
public:
	interrupt_guard();
	~interrupt_guard();
	interrupt_guard(const interrupt_guard &) = delete;
	interrupt_guard &operator=(const interrupt_guard &) = delete;

	/* What to undo when a signal comes; runs on the guard's thread. */
	void set_cleanup(std::function<void()> cleanup);

private:
	void wait_for_signal();

	sigset_t signals_;
	sigset_t previous_;
	std::mutex lock_;
	std::function<void()> cleanup_;
	std::atomic<bool> finished_{ false };
	std::thread thread_;
};

/* In a child process forked under a guard: the signals act again. */
void unblock_interrupts();

} // namespace camhost

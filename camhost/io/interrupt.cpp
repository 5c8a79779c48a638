// SPDX-License-Identifier: Apache-2.0
#include "camhost/io/interrupt.h"

#include <pthread.h>
#include <unistd.h>

namespace camhost {

namespace {

constexpr int kStopped[] = { SIGINT, SIGTERM, SIGHUP };
/* Sent by the guard to its own thread when the command ends normally. */
constexpr int kWake = SIGUSR1;

sigset_t interrupt_set()
{
	sigset_t set;
	sigemptyset(&set);
	for (int s : kStopped)
		sigaddset(&set, s);
	return set;
}

} // namespace

interrupt_guard::interrupt_guard()
{
	signals_ = interrupt_set();
	sigaddset(&signals_, kWake);
	pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
	thread_ = std::thread([this] { wait_for_signal(); });
}

interrupt_guard::~interrupt_guard()
{
	finished_ = true;
	pthread_kill(thread_.native_handle(), kWake);
	thread_.join();
	pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void interrupt_guard::set_cleanup(std::function<void()> cleanup)
{
	std::lock_guard<std::mutex> guard(lock_);
	cleanup_ = std::move(cleanup);
}

void interrupt_guard::wait_for_signal()
{
	for (;;) {
		int signal = 0;
		if (sigwait(&signals_, &signal) != 0)
			continue;
		if (signal == kWake) {
			if (finished_)
				return;
			continue; /* someone else's SIGUSR1: not an end */
		}
		{
			std::lock_guard<std::mutex> guard(lock_);
			if (cleanup_)
				cleanup_();
		}
		/* The default action, which ends the whole process with the signal's status. */
		struct sigaction fallback {
		};
		fallback.sa_handler = SIG_DFL;
		sigemptyset(&fallback.sa_mask);
		sigaction(signal, &fallback, nullptr);
		sigset_t only;
		sigemptyset(&only);
		sigaddset(&only, signal);
		pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
		raise(signal);
		_exit(128 + signal);
	}
}

void unblock_interrupts()
{
	sigset_t set = interrupt_set();
	sigaddset(&set, kWake);
	pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace camhost

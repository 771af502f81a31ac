// SPDX-License-Identifier: MIT
#include "signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <unistd.h>

namespace {

// What the handler reads and writes; it may run on any thread, at any moment.
std::atomic<int> saves{0};
std::atomic<int> taken{0};
std::atomic<int> wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void end_now(int signal) {
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    ::sigaction(signal, &by_default, nullptr);
    // Blocked while its handler runs, the signal comes once the handler returns.
    ::raise(signal);
}

// Only calls that are safe in a signal handler.
void on_end_signal(int signal) {
    const int saved_errno = errno;
    if (saves.load() == 0 || taken.exchange(signal) != 0) {
        end_now(signal);
    } else {
        const char byte = 1;
        if (::write(wake_fd.load(), &byte, 1) < 0) {
            // A full pipe already holds a wake-up.
        }
    }
    errno = saved_errno;
}

} // namespace

void IgnoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void FilterWriteSignals() {
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_IGN);
}

void HoldEndSignalsForSaves(int wake) {
    wake_fd = wake;
    struct sigaction held {};
    held.sa_handler = on_end_signal;
    held.sa_flags = SA_RESTART;
    sigemptyset(&held.sa_mask);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        // One the parent had us ignore, a shell's background job's SIGINT say, stays ignored.
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &held, nullptr);
    }
}

SaveUnderWay::SaveUnderWay() {
    ++saves;
}

SaveUnderWay::~SaveUnderWay() {
    --saves;
}

int EndSignalTaken() {
    return taken.load();
}

void EndBySignalTaken() {
    if (const int signal = taken.load()) {
        end_now(signal);
        // Where the signal is blocked on this thread, it still ends the program.
        sigset_t just{};
        sigemptyset(&just);
        sigaddset(&just, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    }
}

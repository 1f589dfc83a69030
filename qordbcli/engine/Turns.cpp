/*
 * Puts a waiting session to sleep on a commit counter shared across processes and wakes one
 * sleeper. It also counts, for this process, how each sleep ended.
 */
#include "qordbcli/engine/Turns.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace qordb {
namespace {

// These are statistics only, so relaxed ordering is enough; CountedWakes reads them the same way.
std::atomic<int64_t> wokenByRelease{0}, wokenByChange{0}, wokenAfterPause{0};

Woken Counted(Woken woken) {
    (woken == Woken::ByRelease  ? wokenByRelease
     : woken == Woken::ByChange ? wokenByChange
                                : wokenAfterPause)
        .fetch_add(1, std::memory_order_relaxed);
    return woken;
}

// A futex call on a word of a mapping that other processes share (never the
// private kind, which keeps to the process).
long Futex(const volatile uint32_t* word, int op, uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, const_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

}  // namespace

Woken SleepOnCommits(const volatile uint32_t* commits, uint32_t seen,
                     std::chrono::microseconds pause) {
    if (!commits) {
        std::this_thread::sleep_for(pause);
        return Counted(Woken::AfterPause);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
    // FUTEX_WAIT takes a relative timeout: a pause of 1,500,000 µs becomes 1 s and 500,000,000 ns.
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>((pause - seconds).count() * 1000)};
    // The kernel sleeps only while the word still equals seen. A commit in between gives EAGAIN,
    // which is counted as ByChange, as is an interrupting signal (EINTR).
    if (Futex(commits, FUTEX_WAIT, seen, &timeout) == 0) {
        return Counted(Woken::ByRelease);
    }
    switch (errno) {
        case EAGAIN:
        case EINTR:
            return Counted(Woken::ByChange);
        case ETIMEDOUT:
            return Counted(Woken::AfterPause);
        default:  // a word the kernel would not sleep on: the pause alone
            std::this_thread::sleep_for(pause);
            return Counted(Woken::AfterPause);
    }
}

bool WakeOldestSleeper(const volatile uint32_t* commits) {
    // Wakes at most one sleeper; the result tells whether any was woken.
    return commits && Futex(commits, FUTEX_WAKE, 1, nullptr) > 0;
}

Wakes CountedWakes() {
    return Wakes{wokenByRelease.load(std::memory_order_relaxed),
                 wokenByChange.load(std::memory_order_relaxed),
                 wokenAfterPause.load(std::memory_order_relaxed)};
}

}  // namespace qordb

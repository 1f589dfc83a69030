// Sleeping until the turn at a service's write lock comes, across processes.
// Every session of the engine on a service maps SQLite's shared index of the
// service's write-ahead log, whose header counts the transactions committed
// to the log: every commit changes the count. A session waiting for the
// write lock sleeps on that word (a futex over the shared mapping, so the
// kernel keeps the sleepers of every process in one queue, oldest first),
// and a session handing the turn on wakes the oldest sleeper (Sql.h). A
// holder that wakes nobody (another SQLite program, one that ended) is met
// by the pause that bounds each sleep.
#pragma once

#include <chrono>
#include <cstdint>

namespace qordb {

// A connection's part in the turns, kept up by the engine's page layer
// (PageVfs.h): the count while the connection maps the log's index (null
// otherwise), and what is called when the connection lets go of the write
// lock.
struct LogTurn {
    const volatile uint32_t* commits = nullptr;
    void (*released)(void* owner) = nullptr;
    void* owner = nullptr;
};

enum class Woken {
    ByRelease,   // a session let go of the write lock and woke this one
    ByChange,    // the count was no longer `seen`: a commit came before the sleep
    AfterPause,  // nobody woke it within the pause (or it could not sleep on the word)
};

// Sleeps on `commits` while it holds `seen`, up to `pause`; without a word to
// sleep on, sleeps the pause.
Woken SleepOnCommits(const volatile uint32_t* commits, uint32_t seen,
                     std::chrono::microseconds pause);

// Wakes the session that has slept longest on `commits`: whether there was one.
bool WakeOldestSleeper(const volatile uint32_t* commits);

// How the sleeps of this process's sessions ended, counted from its start:
// woken by a session that let go of the write lock, by a commit before the
// sleep, or after the pause. A turn handed on that nobody sleeps for shows as
// pauses that run out.
struct Wakes {
    int64_t byRelease = 0, byChange = 0, afterPause = 0;
};
Wakes CountedWakes();

}  // namespace qordb

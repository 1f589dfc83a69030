// Paired measurements for the benchmarks: our job and its baselines run in
// turn, pair by pair (the order rotating from pair to pair), and the ratio is
// taken per pair, so a shared machine whose speed drifts while a benchmark
// runs moves both sides of a ratio alike. Times are processor times (user +
// system), steadier than the wall clock when other work competes for the
// processors. A benchmark reports the median of its pair ratios and their
// range.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Processor seconds this process has used so far.
double ProcessSeconds();

// Processor seconds `job` takes in this process.
double TimedInProcess(const std::function<void()>& job);

// A finished child process.
struct ChildRun {
    int status = -1;     // as waitpid gives it
    double seconds = 0;  // its processor time, user + system
    std::string result;  // what a forked job handed back
    bool Succeeded() const;
};

// Runs a program with standard output and standard error into `output`, the
// environment extended by `env`; throws when it cannot start. The words of
// QOR_BENCH_WRAP, when set, go before the program's (a tool that runs it, such
// as valgrind or strace, for the figures of one whole process).
ChildRun RunProgram(const std::vector<std::string>& args, const std::string& output,
                    const std::vector<std::pair<std::string, std::string>>& env = {});

// The peak resident memory in MB that the probe preloaded into programs
// (libqorpeakprobe.so, QOR_PEAK_FILE) wrote into `file`: the largest of its
// lines, one a process; 0 when there is none.
double PeakMB(const std::string& file);

// Runs `job` in a forked child and hands back what it returned; the child
// fails (with the exception's text as its result) when job throws. The same
// for `n` children at once, `job(i, ready)` in each (i from 0): a child calls
// ready() once it is set up, and all go on together when every one has; their
// runs come back in order.
ChildRun RunForked(const std::function<std::string()>& job);
std::vector<ChildRun> RunForkedTogether(
    int n, const std::function<std::string(int, const std::function<void()>&)>& job);

// The number of pairs a benchmark runs: QOR_BENCH_PAIRS when set, else `fallback`.
int Pairs(int fallback);

// Runs the jobs of one pair in an order that rotates with the pair number.
void RunRotated(int pair, const std::vector<std::function<void()>>& jobs);

// Ratios of our time to a baseline's, one per pair.
class PairedRatios {
  public:
    void Add(double ours, double baseline);
    bool Empty() const { return ratios_.empty(); }
    double Median() const;
    double Min() const;
    double Max() const;
    // Counters `name` (the median), `name`_min and `name`_max.
    void Report(benchmark::State& state, const std::string& name) const;

  private:
    std::vector<double> ratios_;
};

}  // namespace bench

/*
 * Measures jobs by processor time and keeps one ratio per pair of runs for the benchmarks. A job
 * runs in this process, is spawned as a program whose output goes to a file, or is forked as a
 * child that hands back a string through a pipe. A child's user and system time come from the
 * system's accounting when it is reaped. RunForkedTogether holds every forked child at a two-pipe
 * barrier until each one is set up. PairedRatios turns the per-pair ratios into a median and a
 * range, reported as benchmark counters.
 */
#include "Paired.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The spawned program's environment starts from this process's own variables, read through
// environ.
extern char** environ;

namespace bench {

namespace {

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Waits for a child and takes its processor time from the system's accounting.
ChildRun Reap(pid_t pid) {
    ChildRun run;
    rusage usage{};
    if (wait4(pid, &run.status, 0, &usage) != pid)
        throw std::runtime_error("cannot wait for a child process");
    // Example: 1.2 s user time plus 0.3 s system time gives 1.5.
    run.seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return run;
}

// The words of QOR_BENCH_WRAP, split at blanks.
std::vector<std::string> WrapperWords() {
    std::vector<std::string> words;
    const char* wrap = std::getenv("QOR_BENCH_WRAP");
    std::istringstream in(wrap ? wrap : "");
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

}  // namespace

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double TimedInProcess(const std::function<void()>& job) {
    const double start = ProcessSeconds();
    job();
    return ProcessSeconds() - start;
}

bool ChildRun::Succeeded() const {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ChildRun RunProgram(const std::vector<std::string>& args, const std::string& output,
                    const std::vector<std::pair<std::string, std::string>>& env) {
    // The wrapper's words go first, so argv[0] is the wrapper tool whenever QOR_BENCH_WRAP is set.
    std::vector<std::string> words = WrapperWords();
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& a : words)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (const auto& [name, value] : env)
        settings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // An inherited variable is dropped only when its name matches an entry of env exactly.
    // Replacing HOME drops "HOME=…" but keeps "HOMEDIR=…", because the character after the name is
    // 'D' and not '='.
    for (char** e = environ; *e; ++e) {
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const auto& kv) {
            return std::strncmp(*e, kv.first.c_str(), kv.first.size()) == 0 &&
                   (*e)[kv.first.size()] == '=';
        });
        if (!replaced)
            envp.push_back(*e);
    }
    // envp points into the strings of settings, so settings must stay alive until posix_spawnp
    // returns.
    for (std::string& s : settings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Standard error is duplicated from standard output after the open, so both go to the same
    // truncated file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + words[0]);
    return Reap(pid);
}

namespace {

// A forked child running `job`: its pid and the read end of the pipe its
// result comes through.
struct Forked {
    pid_t pid;
    int result;
};

Forked Fork(const std::function<std::string()>& job) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        int code = 0;
        try {
            result = job();
        } catch (const std::exception& e) {
            result = e.what();
            code = 1;
        }
        // The loop repeats after partial writes; a write that fails ends the child with status 2.
        for (size_t done = 0; done < result.size();) {
            const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
            if (n <= 0)
                _exit(2);
            done += static_cast<size_t>(n);
        }
        // The exit status is 1 when job threw, with the exception's text as the result.
        _exit(code);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

ChildRun Collect(const Forked& child) {
    std::string result;
    char buffer[4096];
    // The pipe is read to end of file before the child is reaped, so a child with a large result
    // never blocks on a full pipe. End of file arrives only because the parent closed its write
    // end in Fork.
    for (ssize_t n; (n = read(child.result, buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<size_t>(n));
    close(child.result);
    ChildRun run = Reap(child.pid);
    run.result = std::move(result);
    return run;
}

}  // namespace

ChildRun RunForked(const std::function<std::string()>& job) {
    return Collect(Fork(job));
}

std::vector<ChildRun> RunForkedTogether(
    int n, const std::function<std::string(int, const std::function<void()>&)>& job) {
    // Each child says it is ready on one pipe and waits for the other to
    // close: the end of file that every one of them reads at once.
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0)
        throw std::runtime_error("pipe");
    std::vector<Forked> children;
    for (int i = 0; i < n; ++i) {
        // Each child closes the pipe ends it does not use. That way only the parent's go[1] keeps
        // the go pipe open, and only open ready ends keep the ready pipe open.
        children.push_back(Fork([&, i] {
            close(ready[0]);
            close(go[1]);
            return job(i, [&] {
                char byte = 1, none;
                const bool said = write(ready[1], &byte, 1) == 1;
                close(ready[1]);  // a child that ended before it is ready is not awaited
                if (!said || read(go[0], &none, 1) != 0)
                    throw std::runtime_error("the start of the children failed");
            });
        }));
    }
    // With its own write end closed, the parent's read returns end of file once every child has
    // written or exited. A child that dies before it is ready therefore cannot hang the loop
    // below.
    close(ready[1]);
    close(go[0]);
    char byte;
    for (int i = 0; i < n && read(ready[0], &byte, 1) == 1; ++i) {
    }
    // Closing the last write end of go gives every waiting child end of file at once, which is the
    // common start.
    close(go[1]);
    close(ready[0]);
    std::vector<ChildRun> runs;
    for (const Forked& child : children)
        runs.push_back(Collect(child));
    return runs;
}

int Pairs(int fallback) {
    const char* pairs = std::getenv("QOR_BENCH_PAIRS");
    // atoi gives 0 for text that is not a number, so a value of "abc", "0" or "-3" falls back.
    const int n = pairs ? std::atoi(pairs) : 0;
    return n > 0 ? n : fallback;
}

void RunRotated(int pair, const std::vector<std::function<void()>>& jobs) {
    const size_t n = jobs.size();
    // Example: with two jobs, pair 1 runs jobs[1] then jobs[0], and pair 2 runs jobs[0] first
    // again.
    for (size_t i = 0; i < n; ++i)
        jobs[(i + static_cast<size_t>(pair)) % n]();
}

double PeakMB(const std::string& file) {
    std::ifstream in(file);
    double kb = 0, largest = 0;
    while (in >> kb)
        largest = std::max(largest, kb);
    return largest / 1024;
}

void PairedRatios::Add(double ours, double baseline) {
    // A baseline of zero adds no ratio, so there can be fewer ratios than pairs.
    if (baseline > 0)
        ratios_.push_back(ours / baseline);
}

double PairedRatios::Median() const {
    if (ratios_.empty())
        return 0;
    std::vector<double> sorted = ratios_;
    std::sort(sorted.begin(), sorted.end());
    const size_t mid = sorted.size() / 2;
    // Example: 1.2, 0.9, 1.0 and 1.4 sort to 0.9, 1.0, 1.2, 1.4; mid is 2, so the median is (1.0 +
    // 1.2) / 2 = 1.1.
    return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

double PairedRatios::Min() const {
    return ratios_.empty() ? 0 : *std::min_element(ratios_.begin(), ratios_.end());
}

double PairedRatios::Max() const {
    return ratios_.empty() ? 0 : *std::max_element(ratios_.begin(), ratios_.end());
}

void PairedRatios::Report(benchmark::State& state, const std::string& name) const {
    if (ratios_.empty())
        return;
    state.counters[name] = Median();
    state.counters[name + "_min"] = Min();
    state.counters[name + "_max"] = Max();
}

}  // namespace bench

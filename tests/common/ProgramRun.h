// Runs a built program as a child process for end-to-end tests: its
// arguments, its standard input, extra environment entries; gives back what
// it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qortest {

struct ProgramResult {
    int status = -1;  // the exit status; 128 + the signal when a signal ended it
    std::string out;  // standard output
    std::string err;  // standard error
};

// `env` entries are "NAME=VALUE"; they replace the test's own entries of that
// name, the rest of the test's environment is passed on. `input` is written
// to the program's standard input, which then ends.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::string& input = "", const std::vector<std::string>& env = {});
// The environment RunProgram gives a program, with `env` entries as there.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& env);

// Where RunProgramInto sends a program's standard output, which the test then
// does not see: a file (/dev/full, for one), a pipe that nobody reads,
// closed before the program starts or once the program has written
// `pipeTakes` bytes into it (up to 4096), or nowhere: the descriptor closed
// as the program starts, as a shell's ">&-" leaves it. Every program starts
// with SIGPIPE at its default action, as a shell starts it: a program that
// does not ignore it itself ends by the signal at its first write after that.
struct OutputSink {
    std::string file;      // empty: the pipe (or nowhere)
    size_t pipeTakes = 0;  // the pipe: how much it takes before it is closed
    bool closed = false;   // standard output closed: no file, no pipe
};
ProgramResult RunProgramInto(const OutputSink& sink, const std::string& path,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {});

// The ways the tests make a program's standard output fail, with the line a
// program then writes on standard error: a pipe closed before it starts,
// /dev/full, standard output closed as it starts (">&-"), and last a pipe
// closed once it took `takes` bytes.
struct BrokenOutput {
    OutputSink sink;
    std::string err;
};
std::vector<BrokenOutput> BrokenOutputs(size_t takes);

// Runs a program as RunProgram does (standard input empty) with its
// standard error closed as it starts, as a shell's "2>&-" leaves it: `err`
// stays empty.
ProgramResult RunProgramWithoutStandardError(const std::string& path,
                                             const std::vector<std::string>& args,
                                             const std::vector<std::string>& env = {});

// A program started with its standard input on `in` and its standard output
// and error on `out` (one open descriptor for a terminal, two pipes' ends),
// in a process group of its own, its environment and SIGPIPE as RunProgram
// gives them; the caller waits for it.
pid_t StartProgramOn(int in, int out, const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {});
inline pid_t StartProgramOn(int fd, const std::string& path, const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {}) {
    return StartProgramOn(fd, fd, path, args, env);
}

// The environment entries that preload the start probe (tests/probe) into a
// program, writing what it sees to `file`; ReadStartProbe reads it back. With
// `file` empty the probe writes nothing and opens no file of its own (whose
// descriptor could take the place of a standard stream a run starts without).
std::vector<std::string> StartProbeEnv(const std::string& file);
struct StartProbe {
    int dumpable = -1;    // when the program's first initialiser ran
    std::string cmdline;  // /proc/self/cmdline as the program ended
};
StartProbe ReadStartProbe(const std::string& file);

// A program of the build under test: it lies beside the test program.
std::string BuildProgram(const std::string& name);

// Runs a program, as RunProgram does, as a user that file modes hold back:
// the test's own user, or for root, whom they do not hold back, the user
// nobody (through setpriv), the folders `owned` (and all in them) nobody's
// for the run. For nobody the program runs from copies of itself and of what
// it reads beside it (the build's lib/ and locale/ folders, the leak check's
// suppressions) in a folder made for the run, so that wherever the build
// lies, however closed its folders, nobody can start it.
// HeldBackUnavailable() says why that cannot be done here ("" when it can),
// for the test to skip with.
std::string HeldBackUnavailable();
ProgramResult RunHeldBack(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& owned,
                          const std::vector<std::string>& env = {});

}  // namespace qortest

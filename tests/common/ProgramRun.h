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

// A program started with its standard input, output and error on one open
// descriptor (a terminal's, for example), in a process group of its own, its
// environment as RunProgram gives it; the caller waits for it.
pid_t StartProgramOn(int fd, const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {});

// A program of the build under test: it lies beside the test program.
std::string BuildProgram(const std::string& name);

// Runs a program, as RunProgram does, as a user that file modes hold back:
// the test's own user, or for root, whom they do not hold back, the user
// nobody (through setpriv), the folders `owned` (and all in them) nobody's
// for the run. ModesHoldBack() says whether that can be done here.
bool ModesHoldBack();
ProgramResult RunHeldBack(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& owned,
                          const std::vector<std::string>& env = {});

}  // namespace qortest

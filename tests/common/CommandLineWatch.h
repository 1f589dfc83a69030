// A program run with its command line watched from its exec: the test traces
// it (ptrace) and reads /proc/<pid>/cmdline at the exec, before any code of
// the program has run, and at every system call the program makes, each time
// while the program stands still. The program's first system call of its own
// is the one that makes it non-dumpable (its pre-initialisation entry makes
// it once the command line is kept); what the loader and a sanitizer's
// runtime do before it comes earlier.
#pragma once

#include <string>
#include <vector>

#include "ProgramRun.h"

namespace qortest {

struct WatchedRun {
    bool traced = false;  // false: this system does not let the test trace it,
                          // and it ran untraced
    ProgramResult result;
    std::string atExec;  // the command line at the exec
    // The command lines read from the program's first own system call to its
    // end, each differing from the one before it.
    std::vector<std::string> fromStart;
};

// Why a test skips what it would have read of a run that was not traced.
inline constexpr const char* kUntraced =
    "this system does not let a test trace a program it starts (ptrace): the command line was "
    "not watched";

// Runs a program (standard input empty), its environment as RunProgram gives
// it but without the leak check, which cannot run in a traced process.
WatchedRun RunWatched(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});

// The bytes of /proc/<pid>/cmdline for a program and its arguments, those
// marked blanked as zero bytes of their length.
std::string CommandLineOf(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<bool>& blanked = {});

}  // namespace qortest

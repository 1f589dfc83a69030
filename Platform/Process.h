// Process facts: the program's file, its folder, host name and process id,
// and the command line kept from the process's first instant.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Absolute path of the running program ("" when it cannot be read).
std::string ExecutablePath();
// The folder of the running program, without a trailing '/'.
std::string ExecutableDir();
// The host name, the stand-in for the computer name.
std::string ComputerName();
uint32_t ProcessId();

// The process exit status for a program's result code. The system keeps only
// the low 8 bits (-1 is seen as 255, 10014 as 30); a non-zero code whose low 8
// bits are 0 would read as success, so it gives 1.
int ExitStatus(int32_t code);

// Whether an argument (never the program's name) holds a secret; `previous`
// is the argument before it, null for the first. Runs before any initialiser
// of the program: plain code, no C++ library, locale or string table.
using SecretArgument = bool (*)(const char* argument, const char* previous);
// The rule of a program all of whose arguments may hold a password.
bool EveryArgument(const char* argument, const char* previous);

// Copies the command line into memory of the process's own and zeroes in
// argv the arguments `secret` names, so the process's command line
// (/proc/<pid>/cmdline, ps) no longer shows them; argv[0] stays, so ps still
// names the program. Plain C only. Without memory for the copy argv stays
// whole, and the program reads and blanks argv itself.
void KeepCommandLine(int argc, char** argv, SecretArgument secret);
// The command line a program reads: the kept copy, else argc and argv as
// given. The program blanks in it what it blanked in argv before.
struct CommandLine {
    int argc;
    char** argv;
};
CommandLine KeptCommandLine(int argc, char** argv);

// Opens /dev/null, read-only, on each of the standard descriptors 0, 1 and 2
// that is closed (a shell's ">&-"), so that no file the program opens later
// (a service's lock file) takes a standard stream's place and receives its
// output; a write to standard output or error then fails (EBADF) as on the
// closed descriptor. Where /dev/null cannot be opened the descriptor stays
// closed. Plain C only.
void OpenClosedStandardFiles();

// A program's pre-initialisation entry: keeps the command line (above), makes
// the process non-dumpable (KeepFromCoreDumps), opens what is closed of the
// standard files (above), and ignores SIGPIPE, so that output to a pipe
// nobody reads any more fails as a write, which the program reports and turns
// into its exit code, instead of ending the process silently by a signal (a
// shell starts programs with SIGPIPE at its default).
void StartProgram(int argc, char** argv, SecretArgument secret);
template <SecretArgument secret>
void StartProgramBy(int argc, char** argv, char**) {
    StartProgram(argc, argv, secret);
}

}  // namespace platform

// Placed once in a program's main file with its rule for secret arguments:
// the loader runs StartProgram before any initialiser of the program or of
// its libraries (so before the client library is loaded). Only an
// executable's pre-initialisation array is run. What is left is the time from
// exec until then, while the loader maps the program and its libraries.
#define QOR_PROGRAM_START(secret)                                                 \
    [[gnu::used, gnu::section(".preinit_array")]] static void (*qorProgramStart)( \
        int, char**, char**) = platform::StartProgramBy<secret>

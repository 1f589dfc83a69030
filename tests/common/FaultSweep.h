// The fault sweep: a program run once per library call it makes, that call
// failing (QORDB_FAULT, see qordbcli_admin.h), each run on a fresh copy of the
// service, several at once. After each run the service must hold either
// exactly what it held before or exactly what a clean run leaves (for a
// program that commits in units, each unit so); a run that changed nothing
// must have failed; a run that failed must name the injected code in its
// report (or what the program reports for that call instead); a run that
// ended well must print what the clean run printed, or name the code it
// passed over; and a clean run on what the faulted run left must complete
// the work (a run that left every file of the service and the registry byte
// for byte as it found them needs no such rerun: on those files the clean run
// already did).
//
// In a sanitized build the every-call runs start the same program built
// without the sanitizers (the test build builds it too; it runs at an eighth of a
// sanitized run's cost), whose clean run must make the same calls, print the
// same and leave the same as the sanitized one's. Then each way a run went
// (its exit status, the failing export and the exports called after it) is
// run once more in the sanitized program, at its first call, under the same
// rules; no sanitized run may hit a sanitizer error or leak memory allocated
// by the build's own code, failing runs included.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace qortest {

// A program of the build (by its name, as BuildProgram takes it): where the
// tests are sanitized, the same program built without the sanitizers by the
// same test build, at an eighth of a sanitized run's cost.
std::string UnsanitizedProgram(const std::string& name);

struct SweepProgram {
    std::string path;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> env;  // "NAME=VALUE" entries added to the test's
};

struct SweepService {
    // The service home (QORDB_HOME) in its starting state, as a test fixture
    // set it up; the sweep copies it for every run and leaves it as it is.
    // The registry (QOR_REGISTRY), when set, is copied beside it.
    std::string home;
    // The content of the service under a copy of the home, as text that is
    // equal for two states exactly when they hold the same rows (e.g.
    // ServiceContent). Called from several threads at once.
    std::function<std::string(const std::string& home)> content;
    // For a program that commits its work in units of its own (a transaction
    // each): the content as those units, always as many. When given, a run
    // may leave each unit as it was before or as the clean run leaves it,
    // whatever the others hold, in place of the rule for the whole content.
    // Called from several threads at once.
    std::function<std::vector<std::string>(const std::string& home)> units = nullptr;
    // With units, for a program whose report tells what it did: what a run
    // broke of the program's own rule, given its result and the units it
    // left (and those before and after the clean run); "" when nothing.
    // Called from several threads at once.
    std::function<std::string(const ProgramResult& run, const std::vector<std::string>& units,
                              const std::vector<std::string>& before,
                              const std::vector<std::string>& after)>
        check = nullptr;
};

struct SweepOptions {
    int32_t code = 10057;  // what the failing call answers
    int jobs = 0;          // runs at the same time; 0: one per core
    // What a program's report shows instead of the injected code when a call
    // of that export fails (export name -> text of the output), where the
    // program answers such a failure in words of its own.
    std::multimap<std::string, std::string> reportedAs;
    // Whether the output names the injected code; by default the error
    // report's "Hibakód:\t<code>".
    std::function<bool(const ProgramResult&, int32_t code)> namesCode;
};

// A namesCode for programs whose reports carry the code within their own
// text: standard output holds the code's digits anywhere.
bool OutputHoldsCode(const ProgramResult& run, int32_t code);

struct SweepFinding {
    int64_t call = 0;  // the failing call's number, from 1
    std::string exportName;
    std::string what;
    ProgramResult result;
};

struct SweepReport {
    int64_t calls = 0;  // the library calls of the clean run
    // Of those, the ones failed again in the sanitized program (see above).
    int64_t sanitizedCalls = 0;
    ProgramResult clean;                 // the clean run
    std::vector<SweepFinding> findings;  // empty when every run kept the rules
};

SweepReport RunFaultSweep(const SweepProgram& program, const SweepService& service,
                          const SweepOptions& options = {});

// The findings, one paragraph each, for a test's failure message.
std::string Describe(const SweepReport& report);

// Every row of every table of the service file <home>/<server>.srv/<service>.qdb
// (names lower-cased), table by table in name order and row by row in storage
// order, every value shown exactly.
std::string ServiceContent(const std::string& home, const std::string& server,
                           const std::string& service);

// The rows of an SQL query on that service file, values shown as
// ServiceContent shows them, one "a|b|c" line per row.
std::vector<std::string> ServiceRows(const std::string& home, const std::string& server,
                                     const std::string& service, const std::string& sql);

}  // namespace qortest

// The engine's lines on standard error: why a server or service was not
// found, a file was refused or could not be written, or a service stayed
// busy, naming the file (and the table where it is known). They go through
// the platform's one diagnostic routine, after the program's output.
#pragma once

#include <string>
#include <string_view>

namespace qordb {

// "qordbcli: <text>" on standard error.
void Report(std::string_view text);

// Reports "<file>: <why>" and fails with 10070.
[[noreturn]] void FailDamaged(std::string_view file, std::string_view why);
// The same for what the page layer found: every read of a damaged page meets
// it again, and each is said once in the life of the process.
[[noreturn]] void FailDamagedPage(std::string_view file, std::string_view why);

// While one lives (a check that lists what it finds itself), reports are kept
// instead of written: the last one is Last().
class QuietReports {
  public:
    QuietReports();
    ~QuietReports();
    QuietReports(const QuietReports&) = delete;
    QuietReports& operator=(const QuietReports&) = delete;
    // The last report kept (without "qordbcli: "), taken.
    std::string Last();

  private:
    bool wasQuiet_;
};

}  // namespace qordb

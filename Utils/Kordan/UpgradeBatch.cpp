#include "Utils/Kordan/UpgradeBatch.h"

#include <string>

#include "GenModules/QorCliStl/RecFileImport.h"
#include "GenModules/QorUtils/QorExceptBase.h"
#include "Utils/Kordan/SqlResultPrinter.h"

namespace {

// The runner and what its statements reported.
struct BatchRun {
    RecFileImport runner;
    StatementPrinter print;
    int statements = 0;
    int failed = 0;
    std::string firstFailure;
};

// After every statement (and once for a batch that does not parse): the
// failure is counted, then reported (a report that fails cannot lose it).
void OnStatement(void* value) {
    BatchRun& run = *static_cast<BatchRun*>(value);
    const std::string& status = run.runner.GetStatus();
    if (status.rfind("PARSER:", 0) == 0) {
        if (status.find(":ERROR:") != std::string::npos && !run.failed++)
            run.firstFailure = "the SQL batch does not parse (" + status + ")";
    } else {
        ++run.statements;
        if (status.find(":ERROR:") != std::string::npos && !run.failed++)
            run.firstFailure = "statement " + std::to_string(run.statements) + " (" + status + ")";
    }
    run.print(&run.runner);
}

}  // namespace

void RunUpgradeBatch(DbDescMap& map, const std::string& sql, StatementPrinter print) {
    BatchRun run;
    run.print = print;
    run.runner.Attach(map, false);
    run.runner.SetProgressCallback(&run, OnStatement);
    run.runner.RunText(sql);
    if (run.failed == 0)
        return;
    std::string message = "Upgrade rolled back: ";
    if (run.statements == 0)
        message += run.firstFailure + ".";
    else
        message += std::to_string(run.failed) + " of " + std::to_string(run.statements) +
                   " statements failed, the first is " + run.firstFailure + ".";
    throw QorExceptBase(message, QOR_HERE, nullptr);
}

/*
 * Prints messages to standard error with a "qordbcli: " prefix unless a QuietReports scope is
 * active; while quiet, only the latest message is kept for Last. Damage failures report the file
 * and reason, then fail with kDamaged. Page damage is printed once per distinct text. Each
 * QuietReports restores the state it found, so scopes nest.
 */
#include "qordbcli/engine/Report.h"

#include <set>

#include "Platform/Console.h"
#include "qordbcli/engine/Guard.h"

namespace qordb {
namespace {

bool quiet = false;
std::string kept;

}  // namespace

void Report(std::string_view text) {
    if (quiet) {
        // Each quiet report replaces the one kept before.
        kept.assign(text);
        return;
    }
    std::string line = "qordbcli: ";
    line += text;
    platform::ErrorLine(line);
}

namespace {

std::string Damage(std::string_view file, std::string_view why) {
    std::string text(file);
    text += ": ";
    text += why;
    return text;
}

}  // namespace

void FailDamaged(std::string_view file, std::string_view why) {
    Report(Damage(file, why));
    Fail(kDamaged);
}

void FailDamagedPage(std::string_view file, std::string_view why) {
    // Never freed, so the set outlives every caller.
    static auto* said = new std::set<std::string>;
    std::string text = Damage(file, why);
    if (quiet || said->insert(text).second) {
        Report(text);  // kept while quiet, for the check that asked
    }
    Fail(kDamaged);
}

QuietReports::QuietReports() : wasQuiet_(quiet) {
    quiet = true;
}

QuietReports::~QuietReports() {
    quiet = wasQuiet_;
}

std::string QuietReports::Last() {
    std::string last;
    // Swapping empties the kept text, so a second Last returns "".
    last.swap(kept);
    return last;
}

}  // namespace qordb

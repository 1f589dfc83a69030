#include "qordbcli/engine/Report.h"

#include "Platform/Console.h"
#include "qordbcli/engine/Guard.h"

namespace qordb {
namespace {

bool quiet = false;
std::string kept;

}  // namespace

void Report(std::string_view text) {
    if (quiet) {
        kept.assign(text);
        return;
    }
    std::string line = "qordbcli: ";
    line += text;
    platform::ErrorLine(line);
}

void FailDamaged(std::string_view file, std::string_view why) {
    std::string text(file);
    text += ": ";
    text += why;
    Report(text);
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
    last.swap(kept);
    return last;
}

}  // namespace qordb

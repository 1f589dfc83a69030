// Faults injected from the environment, so that a test can make a library
// call of another process fail: QORDB_FAULT and QORDB_FAULT_TRACE, described
// in qordbcli_admin.h. Read once, at the first counted call.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/qordbcli_abi.h"

namespace qordb {
namespace {

struct EnvFault {
    int slot = -1;     // the export whose calls are counted; -1: every export
    int64_t nth = 0;   // the call that fails (from 1); 0: none
    int32_t code = 0;  // what it answers
    int64_t counted = 0;
    int64_t calls = 0;  // every counted export's calls, for the trace
    int traceFd = -1;
};

bool ParseNumber(std::string_view text, int64_t& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

void Complain(const char* text, std::string_view value) {
    std::string line = std::string("qordbcli: ") + text + ": " + std::string(value) + "\n";
    [[maybe_unused]] ssize_t n = ::write(2, line.data(), line.size());
}

// "[<export name>:]<n>:<code>".
void ParseFault(std::string_view text, EnvFault& f) {
    std::string_view parts[3];
    size_t count = 0;
    for (std::string_view rest = text; count < 3;) {
        size_t colon = rest.find(':');
        parts[count++] = rest.substr(0, colon);
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
        if (count == 3) {
            count = 4;  // more than three parts
        }
    }
    const bool named = count == 3;
    int slot = named ? SlotOf(parts[0]) : -1;
    int64_t nth = 0, code = 0;
    if ((count != 2 && !named) || (named && slot < 0) || !ParseNumber(parts[named], nth) ||
        nth < 1 || !ParseNumber(parts[named + 1], code) || code == 0 || code < INT32_MIN ||
        code > INT32_MAX) {
        Complain("QORDB_FAULT ignored, expected [<export>:]<n>:<code>", text);
        return;
    }
    f.slot = slot;
    f.nth = nth;
    f.code = static_cast<int32_t>(code);
}

EnvFault& Fault() {
    static EnvFault* fault = [] {
        auto* f = new EnvFault;
        if (const char* text = std::getenv("QORDB_FAULT"); text && *text) {
            ParseFault(text, *f);
        }
        if (const char* path = std::getenv("QORDB_FAULT_TRACE"); path && *path) {
            f->traceFd = PlainOpen(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (f->traceFd < 0) {
                Complain("QORDB_FAULT_TRACE cannot be written", path);
            }
        }
        return f;
    }();
    return *fault;
}

void Trace(const EnvFault& f, int slot, int32_t injected) {
    std::string line = FormatInt(f.calls) + " " + qordbcli::kExports[slot].exportName;
    if (injected) {
        line += " fails " + FormatInt(injected);
    }
    line += "\n";
    [[maybe_unused]] ssize_t n = ::write(f.traceFd, line.data(), line.size());
}

}  // namespace

int32_t TakeEnvFault(int slot) {
    EnvFault& f = Fault();
    if (f.nth == 0 && f.traceFd < 0) {
        return kOk;
    }
    ++f.calls;
    int32_t injected = kOk;
    if (f.nth > 0 && (f.slot < 0 || f.slot == slot) && ++f.counted == f.nth) {
        injected = f.code;
    }
    if (f.traceFd >= 0) {
        Trace(f, slot, injected);
    }
    return injected;
}

}  // namespace qordb

// The admin API on service files: SQL run through the engine's own file
// layer, the check of a whole service and the upgrade of a service of the
// previous storage format.
#include <unistd.h>

#include <cerrno>

#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Format.h"
#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/qordbcli_admin.h"

namespace qordb {
namespace {

// The file of an existing service: 10039 (said on standard error) when there
// is none.
std::string ExistingServiceFile(const char* server, const char* service) {
    const std::string path = ServicePath(ServerDir(server), service);
    if (!FileExists(path)) {
        Report("no service \"" + std::string(service) + "\": its file " + path + " does not exist");
        Fail(kNoService);
    }
    return path;
}

bool LoggedIn(const std::string& path) {
    bool found = false;
    ForEachConnection([&](Connection& c) {
        found = found || (c.state == Connection::State::LoggedIn && c.servicePath == path);
    });
    return found;
}

void HandOut(const std::vector<std::string>& lines, char** out) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    *out = static_cast<char*>(CopyToBuffer(text.c_str(), text.size() + 1));
}

}  // namespace
}  // namespace qordb

using namespace qordb;

int32_t qordb_admin_run_sql(const char* server, const char* service, const char* sql) {
    return Guarded([&]() -> int32_t {
        if (!server || !service || !sql) {
            return kBadPointer;
        }
        OpenService(server, service)->Exec(sql);
        return kOk;
    });
}

int32_t qordb_admin_check_service(const char* server, const char* service, char** reportOut) {
    return Guarded([&]() -> int32_t {
        if (!server || !service || !reportOut) {
            return kBadPointer;
        }
        *reportOut = nullptr;
        const std::string path = ExistingServiceFile(server, service);
        std::vector<std::string> findings, notes;
        FileProbe probe = ProbeFile(path);
        std::vector<std::string> lines = {"service " + std::string(service) + ", file " + path};
        if (probe.format == FileFormat::Unusable) {
            findings.push_back("the file " + probe.why);
        } else {
            QuietReports quiet;
            try {
                Sql sql(path, probe.format == FileFormat::Current ? FileMode::Existing
                                                                  : FileMode::AnyFormat);
                CheckService(sql, path, findings, notes);
            } catch (const Failure&) {
                findings.push_back(quiet.Last());
            }
        }
        for (const std::string& note : notes) {
            lines.push_back("  " + note);
        }
        for (const std::string& finding : findings) {
            lines.push_back("  damaged: " + finding);
        }
        if (probe.format == FileFormat::Previous) {
            lines.push_back("  the file " + probe.why + "; convert it with: qordb-admin upgrade " +
                            "--server " + server + " " + service);
        }
        lines.push_back(findings.empty() ? "sound" : "DAMAGED");
        HandOut(lines, reportOut);
        return findings.empty() ? kOk : kDamaged;
    });
}

int32_t qordb_admin_upgrade_service(const char* server, const char* service, char** reportOut) {
    return Guarded([&]() -> int32_t {
        if (!server || !service || !reportOut) {
            return kBadPointer;
        }
        *reportOut = nullptr;
        const std::string path = ExistingServiceFile(server, service);
        if (LoggedIn(path)) {
            Report(path + ": the service is in use");
            return kLockActive;
        }
        FileProbe probe = ProbeFile(path);
        if (probe.format == FileFormat::Current) {
            HandOut({path + ": of storage format " + std::string(kFormatVersion) +
                     " already, nothing to do"},
                    reportOut);
            return kOk;
        }
        if (probe.format == FileFormat::Unusable) {
            FailDamaged(path, probe.why);
        }
        const std::string kept = path + ".v" + kPreviousFormat, fresh = path + ".new";
        if (FileExists(kept)) {
            Report(kept + " exists already: move it away before upgrading " + path);
            return kDuplicate;
        }
        RemoveServiceFiles(fresh);  // what an upgrade that did not end left behind
        std::vector<std::string> notes = ConvertPrevious(path, fresh);
        // The old file's log stays while another program has it open; beside the
        // new file it would be read as the new file's.
        if (FileExists(path + "-wal")) {
            RemoveServiceFiles(fresh);
            Report(path + ": the service is in use by another program");
            return kLockActive;
        }
        if (::link(path.c_str(), kept.c_str()) != 0) {
            const int error = errno;
            RemoveServiceFiles(fresh);
            return error == EEXIST ? kDuplicate : kServerError;
        }
        if (::rename(fresh.c_str(), path.c_str()) != 0) {
            ::unlink(kept.c_str());
            RemoveServiceFiles(fresh);
            return kServerError;
        }
        LoadSysDb(*OpenService(server, service));
        std::vector<std::string> lines = {path + ": converted from storage format " +
                                              std::string(kPreviousFormat) + " to " +
                                              kFormatVersion + " and checked",
                                          "  the previous file is kept as " + kept};
        for (const std::string& note : notes) {
            lines.push_back("  " + note);
        }
        HandOut(lines, reportOut);
        return kOk;
    });
}

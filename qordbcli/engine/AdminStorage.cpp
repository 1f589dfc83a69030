// The admin API on service files: SQL run through the engine's own file
// layer, the check of a whole service and the upgrade of a service of the
// previous storage format.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Format.h"
#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/PageVfs.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/ServiceLock.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/qordbcli_admin.h"

namespace qordb {
namespace {

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Makes the folder's entries (a rename in it) last through a power loss. A
// folder holds no SQLite lock: opened and closed as usual (FileReader.h).
bool SyncFolder(const std::string& dir) {
    const int fd = PlainOpen(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

std::string AccountName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
        return std::string(found->pw_name) + " (" + FormatInt(uid) + ")";
    }
    return "user " + FormatInt(uid);
}

// Gives a converted file the permission bits of the file it replaces, and its
// owner and group where this account may give them. When the owner differs
// afterwards, the note that says so. The converted file is not in place yet
// and no session has it open: opened and closed as usual (FileReader.h).
std::string KeepModeAndOwner(const std::string& old, const std::string& fresh) {
    struct stat was {
    }, now{};
    if (::stat(old.c_str(), &was) != 0) {
        return {};
    }
    const int fd = PlainOpen(fresh.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    const bool given = GiveOwnerAndMode(fd, was, was.st_mode & 07777) && ::fstat(fd, &now) == 0;
    ::close(fd);
    if (!given || now.st_uid == was.st_uid) {
        return {};
    }
    return "the file belonged to " + AccountName(was.st_uid) + "; the converted file belongs to " +
           AccountName(now.st_uid) + ", who upgraded it";
}

void HandOut(const std::vector<std::string>& lines, char** out) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    *out = static_cast<char*>(CopyToBuffer(text.c_str(), text.size() + 1));
}

constexpr const char* kNotChecked = "  not checked: ";
constexpr const char* kNoMemoryCause = "not enough memory (10016)";

// The log and index that SQLite made beside the service file while the
// check read it go again however the check ends, memory that ran out
// included, but only while no other program has the service open: under the
// service's write lock, raised without waiting (a login meanwhile waits for
// it), and while no other process holds SQLite's lock on the file. A log
// with frames is another program's. The lock file is let go as by any
// session.
class MadeBeside {
  public:
    explicit MadeBeside(const std::string& path)
        : path_(path), log_(path + "-wal"), index_(path + "-shm") {}
    ~MadeBeside() {
        if (!lock || (hadLog_ && hadIndex_)) {
            return;
        }
        // The look at others' locks needs a little memory, which may be
        // there on a second try once the check's own has gone.
        for (int tries = 0; tries < 2; ++tries) {
            try {
                RemoveMade();
                return;
            } catch (...) {
                // Not known to be alone: nothing is removed.
            }
        }
    }
    MadeBeside(const MadeBeside&) = delete;
    MadeBeside& operator=(const MadeBeside&) = delete;

    // Takes the service's shared lock (ServiceLock::Shared) and notes what
    // is beside the file then.
    void Lock() {
        lock = std::make_shared<ServiceLock>(ServiceLock::Shared(path_));
        hadLog_ = FileExists(log_);
        hadIndex_ = FileExists(index_);
    }

    std::shared_ptr<ServiceLock> lock;

  private:
    void RemoveMade() {
        if (!lock->TryRaise(path_)) {
            return;
        }
        struct stat log {};
        if (!hadLog_ && ::stat(log_.c_str(), &log) == 0 && log.st_size == 0) {
            ::unlink(log_.c_str());
        }
        if (!hadIndex_) {
            ::unlink(index_.c_str());
        }
    }

    const std::string path_, log_, index_;
    bool hadLog_ = true, hadIndex_ = true;
};

// The check of a whole service (qordb_admin_check_service): the lines of its
// report and its code. Its verdict speaks only of what it read of the file
// and its log: where it could not read them for another cause (the
// service's lock held past the busy time or not to be had, a read held off
// as long, a file beside the service that cannot be made, memory), the
// report ends "  not checked: " and the cause, without a verdict, and the
// code is the failure's.
int32_t CheckWhole(const char* server, const char* service, std::vector<std::string>& lines) {
    const std::string path = ExistingServiceFile(server, service);
    std::vector<std::string> findings, notes;
    std::string unreadable;
    // Why the service could not be checked at all, and the code for it.
    std::string notChecked;
    int32_t notCheckedCode = kOk;
    FileProbe probe = ProbeFile(path);
    lines.push_back("service " + std::string(service) + ", file " + path);
    if (probe.unreadable) {
        unreadable = "the file " + probe.why;
    } else if (probe.format == FileFormat::Unusable) {
        findings.push_back("the file " + probe.why);
    } else {
        // Read only: no checkpoint, the log and the file stay as they are.
        QuietReports quiet;
        MadeBeside made(path);
        TakeFailureBeside();
        try {
            made.Lock();
            Sql sql(path, FileMode::ReadOnly, made.lock);
            CheckService(sql, path, findings, notes);
        } catch (const NoLogToJoin& f) {
            notChecked = quiet.Last();  // this account may not make the log
            notCheckedCode = f.code;
        } catch (const Failure& f) {
            if (f.code == kNoService) {
                throw;  // dropped meanwhile
            }
            // Damage found opening it, a file that could not be read, or a
            // cause that kept it from being read.
            std::string why = quiet.Last();
            if (f.code == kNoMemory) {
                notChecked = kNoMemoryCause;
                notCheckedCode = kNoMemory;
            } else if (f.code == kDamaged) {
                findings.push_back(why);
            } else if (!made.lock || f.code == kTimeout || TakeFailureBeside()) {
                // The lock (held past the busy time, or its file not to be
                // made or locked), a read held off past the busy time, or a
                // log or index that could not be made or sized (a full disk,
                // no free inode): nothing was read.
                notChecked =
                    why.empty() ? "the service could not be read (" + FormatInt(f.code) + ")" : why;
                notCheckedCode = f.code;
            } else {
                unreadable =
                    why.empty() ? "the file cannot be read (" + FormatInt(f.code) + ")" : why;
            }
        } catch (const std::bad_alloc&) {
            notChecked = kNoMemoryCause;
            notCheckedCode = kNoMemory;
        }
    }
    for (const std::string& note : notes) {
        lines.push_back("  " + note);
    }
    for (const std::string& finding : findings) {
        lines.push_back("  damaged: " + finding);
    }
    if (!unreadable.empty()) {
        lines.push_back("  unreadable: " + unreadable);
    }
    if (probe.format == FileFormat::Previous) {
        lines.push_back("  the file " + probe.why + "; convert it with: qordb-admin upgrade " +
                        "--server " + server + " " + service);
    }
    if (!notChecked.empty()) {
        lines.push_back(kNotChecked + notChecked);  // no verdict
        return notCheckedCode;
    }
    const int32_t rc = !findings.empty() ? kDamaged : !unreadable.empty() ? kReadError : kOk;
    lines.push_back(rc == kDamaged ? "DAMAGED" : rc == kReadError ? "UNREADABLE" : "sound");
    return rc;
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
        std::vector<std::string> lines;
        try {
            const int32_t rc = CheckWhole(server, service, lines);
            HandOut(lines, reportOut);
            return rc;
        } catch (const std::bad_alloc&) {
            // Memory ran out outside the reading (CheckWhole), or for the
            // report: one as short as can be instead.
        }
        std::vector<std::string>().swap(lines);
        HandOut({"service " + std::string(service), std::string(kNotChecked) + kNoMemoryCause},
                reportOut);
        return kNoMemory;
    });
}

int32_t qordb_admin_upgrade_service(const char* server, const char* service, char** reportOut) {
    return Guarded([&]() -> int32_t {
        if (!server || !service || !reportOut) {
            return kBadPointer;
        }
        *reportOut = nullptr;
        const std::string path = ExistingServiceFile(server, service);
        // It writes a new file beside the old one and puts it in its place.
        const std::string dir = path.substr(0, path.rfind('/'));
        for (const std::string& needed : {path, dir}) {
            if (::access(needed.c_str(), W_OK) != 0) {
                Report(path + ": is read-only (" + needed + ": " + std::strerror(errno) +
                       "); the upgrade writes the file and its folder");
                return kServerError;
            }
        }
        std::shared_ptr<ServiceLock> exclusive;
        try {
            exclusive = std::make_shared<ServiceLock>(ServiceLock::Exclusive(path));
        } catch (const Failure& f) {
            if (f.code == kLockActive) {
                Report(path + ": the service is in use");
            }
            throw;
        }
        FileProbe probe = ProbeFile(path);
        if (probe.format == FileFormat::Current) {
            HandOut({path + ": of storage format " + std::string(kFormatVersion) +
                     " already, nothing to do"},
                    reportOut);
            return kOk;
        }
        if (probe.format == FileFormat::Unusable) {
            FailProbe(path, probe);  // a file that could not be read is no damage
        }
        const std::string kept = path + ".v" + kPreviousFormat, fresh = path + ".new";
        if (FileExists(kept)) {
            if (!SameFile(kept, path)) {
                Report(kept + " exists already: move it away before upgrading " + path);
                return kDuplicate;
            }
            // An upgrade stopped between keeping the old file and putting the
            // new one in its place: it is the service file itself.
            ::unlink(kept.c_str());
        }
        RemoveServiceFiles(fresh);  // what an upgrade that did not end left behind
        std::vector<std::string> notes = ConvertPrevious(path, fresh);
        if (std::string owner = KeepModeAndOwner(path, fresh); !owner.empty()) {
            notes.push_back(owner);
        }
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
        if (!SyncFolder(dir)) {
            Report(dir + ": cannot be synced (" + std::strerror(errno) + "): " + path +
                   " is converted but may be the old file again after a power loss");
            return kServerError;
        }
        LoadSysDb(*OpenServiceFile(path, server, service, exclusive));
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

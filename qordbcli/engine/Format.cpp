#include "qordbcli/engine/Format.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/FileReader.h"
#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/Image.h"
#include "qordbcli/engine/LogCheck.h"
#include "qordbcli/engine/PageVfs.h"
#include "qordbcli/engine/Records.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/Sql.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/SysDb.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/engine/Transactions.h"

namespace qordb {
namespace {

constexpr size_t kHeader = 100;
constexpr int64_t kShownPages = 10;  // damaged pages listed one by one

uint32_t Be(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        v = v << 8 | p[i];
    }
    return v;
}

std::string Count(int64_t n, const char* what) {
    return FormatInt(n) + " " + what + (n == 1 ? "" : "s");
}

// Fails as a read of the file that failed: 10057, the file and the system's
// reason on standard error.
[[noreturn]] void FailUnreadable(const std::string& path, int error) {
    Report(path + ": cannot be read: " + std::strerror(error));
    Fail(kServerError);
}

// The pages of a file carrying checksums whose checksum fails, among the
// `counted` pages of the database that the session reads, each named as the
// library names it when it meets the page ("<file>: page 7 fails its
// checksum"); their numbers go to `failing`. Run while the session holds its
// read transaction. The pages it reads from the write-ahead log are left to
// the log, where SQLite checks them as it reads them: a checkpoint may copy
// them into the file meanwhile, and the file's copy may be older or never
// written. Every other page is read from the file through the session's own
// file, and no checkpoint writes it meanwhile.
void CheckPages(Sql& sql, const std::string& path, int64_t counted,
                std::vector<std::string>& findings, std::vector<std::string>& notes,
                std::set<int64_t>& failing) {
    auto q = sql.Prepare("PRAGMA page_size");
    const int64_t pageSize = q->Step() ? q->Int(0) : 0;
    q->Finish();
    std::set<int64_t> inTheLog;
    if (const int error = PagesReadFromTheLog(sql.Handle(), pageSize, inTheLog)) {
        FailUnreadable(path + "-wal", error);
    }
    FileReader file;
    if (!file.Attach(sql.Handle()) || !IsPageSize(pageSize)) {
        FailUnreadable(path, EIO);
    }
    std::vector<uint8_t> page(static_cast<size_t>(pageSize));
    // The page holding the byte at 1 GiB is never written.
    const int64_t lockPage = (int64_t{1} << 30) / pageSize + 1;
    int64_t read = 0, left = 0, bad = 0;
    for (int64_t n = 1; n <= counted; ++n) {
        if (inTheLog.count(n)) {
            ++left;
            continue;
        }
        if (n == lockPage) {
            continue;
        }
        const int64_t got = file.Read(page.data(), page.size(), (n - 1) * pageSize);
        if (got < 0) {
            FailUnreadable(path, errno);
        }
        if (got == 0) {
            break;
        }
        if (got != pageSize) {
            findings.push_back("page " + FormatInt(n) + " is cut short");
            break;
        }
        ++read;
        if (!PageIntact(page.data(), page.size())) {
            failing.insert(n);
            if (++bad <= kShownPages) {
                findings.push_back(path + ": page " + FormatInt(n) + " fails its checksum");
            }
        }
    }
    if (bad > kShownPages) {
        findings.push_back(Count(bad - kShownPages, "more page") + " fail their checksums");
    }
    notes.push_back(Count(counted, "page") + " of " + FormatInt(pageSize) + " bytes, " +
                    FormatInt(left) + " left to the write-ahead log and " + FormatInt(read) +
                    " read from the file" + (bad ? "" : ", each with its checksum intact"));
}

// The page a line of SQLite's integrity check says it could not read
// ("Page 7: unable to get the page. ..."); 0 for any other line.
int64_t UnreadablePage(const std::string& line) {
    constexpr std::string_view kPage = "Page ", kUnreadable = ": unable to get the page";
    int64_t page = 0;
    const size_t colon = line.find(':');
    if (line.compare(0, kPage.size(), kPage) != 0 || colon == std::string::npos ||
        line.compare(colon, kUnreadable.size(), kUnreadable) != 0 ||
        !ParseInt(std::string_view(line).substr(kPage.size(), colon - kPage.size()), page)) {
        return 0;
    }
    return page;
}

// The structure SQLite checks: pages, free list, every index against its
// table. Each of its lines is one finding; its heading of the database
// checked goes, and so does a page it could not read whose checksum fails
// (named already). SQLite lists a page it could not read among what it
// found; when a read failed (the page layer says so), the check says nothing
// of the file.
void CheckStructure(Sql& sql, const std::string& path, std::vector<std::string>& findings,
                    const std::set<int64_t>& failing) {
    TakeFileFailure();
    std::vector<std::string> lines;
    auto q = sql.Prepare("PRAGMA integrity_check");
    while (q->Step()) {
        const std::string text = q->Bytes(0);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end;
            std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.empty() || line == "ok" || line.compare(0, 4, "*** ") == 0 ||
                failing.count(UnreadablePage(line))) {
                continue;
            }
            lines.push_back(std::move(line));
        }
    }
    if (std::string failure = TakeFileFailure(); !failure.empty()) {
        Report(path + ": " + failure);
        Fail(kServerError);
    }
    findings.insert(findings.end(), lines.begin(), lines.end());
}

// Every record of every table of every database.
void CheckRecords(Sql& sql, std::vector<std::string>& findings, std::vector<std::string>& notes) {
    for (const DatabaseEntry& db : AllDatabases(sql)) {
        Dictionary dict;
        std::string error;
        if (!DecodeImage(db.image.data(), db.image.size(), dict, &error)) {
            findings.push_back("database " + db.name + ": its description is damaged: " + error);
            continue;
        }
        int64_t records = 0;
        for (const TableDef& table : dict.tables) {
            TableStore store(sql, db.dbId, table);
            records += store.Count();
            for (const auto& [rid, fault] : store.DamagedRows()) {
                findings.push_back("table " + db.name + "." + table.name + " (" +
                                   TableSqlName(db.dbId, table.index) + "), record " +
                                   FormatInt(rid) + ": " + fault);
            }
        }
        notes.push_back("database " + db.name + ": " + Count(records, "record") + " in " +
                        Count(static_cast<int64_t>(dict.tables.size()), "table"));
    }
}

}  // namespace

FileProbe ProbeFile(const std::string& path) {
    FileProbe probe;
    auto unreadable = [&](int error) {
        probe.why = "cannot be read: " + std::string(std::strerror(error));
        probe.unreadable = true;
        return probe;
    };
    // Looked at by its name first: nothing but a file is opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return unreadable(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        probe.why = "is not a file";
        return probe;
    }
    FileReader file;
    uint8_t h[kHeader];
    if (!file.Open(path) || file.Read(h, kHeader, 0) < 0) {
        return unreadable(errno);
    }
    // The unix layer counts a file of one byte as empty.
    const int64_t size = st.st_size, got = std::min<int64_t>(size, kHeader);
    if (got < static_cast<int64_t>(kHeader)) {
        probe.why = TooShortForAService(got);
        return probe;
    }
    if (std::memcmp(h, "SQLite format 3", 16) != 0) {
        probe.why = "is not a service file";
        return probe;
    }
    uint32_t pageSize = Be(h + 16, 2);
    pageSize = pageSize == 1 ? 65536 : pageSize;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
        probe.why = "has a damaged header";
        return probe;
    }
    if (size % pageSize != 0) {
        probe.why = "is " + Count(size, "byte") + " long, no whole number of " +
                    FormatInt(pageSize) + "-byte pages: the file was cut short or lengthened";
        return probe;
    }
    // The page count of the header holds while no log completes the file.
    // The last session to leave copies its log into the file, header first,
    // and then removes the log: a file read meanwhile, its size taken before,
    // is cut short only if a second look finds it as the first did.
    const uint32_t counted = Be(h + 28, 4);
    if (counted != 0 && Be(h + 24, 4) == Be(h + 92, 4) && size / pageSize < counted &&
        !FileExists(path + "-wal")) {
        struct stat again {};
        uint8_t second[kHeader];
        if (::stat(path.c_str(), &again) == 0 && again.st_size == size &&
            file.Read(second, kHeader, 0) == static_cast<int64_t>(kHeader) &&
            std::memcmp(h, second, kHeader) == 0) {
            probe.why = "holds " + Count(size / pageSize, "page") + " where its header counts " +
                        FormatInt(counted) + ": the file was cut short";
            return probe;
        }
    }
    if (h[20] == kPageReserve) {
        probe.format = FileFormat::Current;
    } else if (h[20] == 0) {
        probe.format = FileFormat::Previous;
        probe.why = std::string("is a service file of the previous storage format (") +
                    kPreviousFormat + ")";
    } else {
        probe.why = "is not a service file of this version";
    }
    return probe;
}

void RequireCurrentFormat(const std::string& path) {
    if (FileProbe probe = ProbeFile(path); probe.format != FileFormat::Current) {
        FailProbe(path, probe);
    }
}

void FailProbe(const std::string& path, const FileProbe& probe) {
    if (probe.unreadable) {
        Report(path + ": " + probe.why);
        Fail(kServerError);
    }
    FailDamaged(path, probe.why);
}

bool CheckService(Sql& sql, const std::string& path, std::vector<std::string>& findings,
                  std::vector<std::string>& notes) {
    QuietReports quiet;
    const size_t before = findings.size();
    FileProbe probe = ProbeFile(path);
    if (probe.unreadable) {
        FailProbe(path, probe);
    }
    if (probe.format == FileFormat::Unusable) {
        findings.push_back("the file " + probe.why);
        return false;
    }
    std::set<int64_t> failing;
    try {
        // One snapshot for the whole check.
        ReadScope snapshot(sql);
        auto q = sql.Prepare("PRAGMA page_count");
        const int64_t counted = q->Step() ? q->Int(0) : 0;
        q->Finish();
        if (probe.format == FileFormat::Current) {
            CheckPages(sql, path, counted, findings, notes, failing);
        } else {
            notes.push_back("pages without checksums (storage format " +
                            std::string(kPreviousFormat) + ")");
        }
        CheckStructure(sql, path, findings, failing);
        if (findings.size() == before) {
            notes.push_back("structure and indexes intact");
        }
        CheckRecords(sql, findings, notes);
    } catch (const Failure& f) {
        if (f.code != kDamaged) {
            throw;  // a read that failed says nothing of the file
        }
        // A page found failing above stops the walk of the records when it
        // is met: that is said already.
        std::string why = quiet.Last();
        why = why.empty() ? "the file cannot be read to its end" : why;
        if (std::find(findings.begin() + static_cast<ptrdiff_t>(before), findings.end(), why) ==
            findings.end()) {
            findings.push_back(why);
        }
    }
    return findings.size() == before;
}

std::vector<std::string> ConvertPrevious(const std::string& from, const std::string& to) {
    FileProbe probe = ProbeFile(from);
    if (probe.format == FileFormat::Current) {
        FailDamaged(from, "is of this storage format already");
    } else if (probe.format != FileFormat::Previous) {
        FailProbe(from, probe);
    }
    std::vector<std::string> findings, notes;
    {
        Sql source(from, FileMode::AnyFormat);
        {
            auto q = source.Prepare("SELECT value FROM _si_meta WHERE key = 'format'");
            if (!q->Step() || q->Bytes(0) != kPreviousFormat) {
                FailDamaged(from,
                            std::string("is no service of storage format ") + kPreviousFormat);
            }
        }
        if (!CheckService(source, from, findings, notes)) {
            FailDamaged(from, "is damaged and cannot be converted: " + findings.front());
        }
        // A new file (O_EXCL), which no session can hold: opened and closed
        // as usual (FileReader.h).
        int fd = PlainOpen(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            Fail(errno == EEXIST ? kDuplicate : kServerError);
        }
        ::close(fd);
        try {
            // VACUUM builds its copy with the reserved bytes asked for here.
            int reserve = kPageReserve;
            sqlite3_file_control(source.Handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
            source.Prepare("VACUUM INTO ?")->BindText(1, to).Run();
        } catch (...) {
            RemoveServiceFiles(to);
            throw;
        }
    }
    try {
        Sql target(to, FileMode::Existing);
        target.Prepare("UPDATE _si_meta SET value = ? WHERE key = 'format'")
            ->BindText(1, kFormatVersion)
            .Run();
        SeedAdminPrivilege(target, *LoadSysDb(target));  // what this version's services list
        notes.clear();
        if (!CheckService(target, to, findings, notes)) {
            FailDamaged(to, "the converted file is damaged: " + findings.front());
        }
    } catch (...) {
        RemoveServiceFiles(to);
        throw;
    }
    return notes;
}

}  // namespace qordb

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
#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/Image.h"
#include "qordbcli/engine/PageVfs.h"
#include "qordbcli/engine/Records.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/Sql.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/SysDb.h"
#include "qordbcli/engine/Text.h"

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

// The pages of a file carrying checksums whose checksum fails, each named as
// the library names it when it meets the page ("<file>: page 7 fails its
// checksum"); their numbers go to `failing`.
void CheckPages(const std::string& path, std::vector<std::string>& findings,
                std::vector<std::string>& notes, std::set<int64_t>& failing) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        findings.push_back("cannot be read: " + std::string(std::strerror(errno)));
        return;
    }
    uint8_t header[kHeader];
    uint32_t pageSize = 0;
    if (::pread(fd, header, kHeader, 0) == static_cast<ssize_t>(kHeader)) {
        pageSize = Be(header + 16, 2);
        pageSize = pageSize == 1 ? 65536 : pageSize;
    }
    std::vector<uint8_t> page(pageSize);
    // The page holding the byte at 1 GiB is never written.
    const int64_t lockPage = pageSize ? (int64_t{1} << 30) / pageSize + 1 : 0;
    int64_t pages = 0, bad = 0;
    for (;;) {
        ssize_t got = pageSize ? ::pread(fd, page.data(), pageSize, pages * pageSize) : 0;
        if (got <= 0) {
            break;
        }
        ++pages;
        if (got != static_cast<ssize_t>(pageSize)) {
            findings.push_back("page " + FormatInt(pages) + " is cut short");
            break;
        }
        if (pages != lockPage && !PageIntact(page.data(), pageSize)) {
            failing.insert(pages);
            if (++bad <= kShownPages) {
                findings.push_back(path + ": page " + FormatInt(pages) + " fails its checksum");
            }
        }
    }
    ::close(fd);
    if (bad > kShownPages) {
        findings.push_back(Count(bad - kShownPages, "more page") + " fail their checksums");
    }
    notes.push_back(Count(pages, "page") + " of " + FormatInt(pageSize) + " bytes" +
                    (bad ? "" : ", each with its checksum intact"));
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
// (named already).
void CheckStructure(Sql& sql, std::vector<std::string>& findings,
                    const std::set<int64_t>& failing) {
    auto q = sql.Prepare("PRAGMA integrity_check");
    while (q->Step()) {
        const std::string text = q->Bytes(0);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end;
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.empty() || line == "ok" || line.compare(0, 4, "*** ") == 0 ||
                failing.count(UnreadablePage(line))) {
                continue;
            }
            findings.push_back(line);
        }
    }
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        probe.why = "cannot be read: " + std::string(std::strerror(errno));
        probe.unreadable = true;
        return probe;
    }
    struct stat st {};
    uint8_t h[kHeader];
    const bool isFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool read = isFile && ::pread(fd, h, kHeader, 0) == static_cast<ssize_t>(kHeader);
    ::close(fd);
    const int64_t size = st.st_size;
    if (!isFile) {
        probe.why = "is not a file";
        return probe;
    }
    if (!read) {
        probe.why = "holds only " + Count(size, "byte") + ", too few for a service file";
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
    const uint32_t counted = Be(h + 28, 4);
    if (counted != 0 && Be(h + 24, 4) == Be(h + 92, 4) && size / pageSize < counted &&
        !FileExists(path + "-wal")) {
        probe.why = "holds " + Count(size / pageSize, "page") + " where its header counts " +
                    FormatInt(counted) + ": the file was cut short";
        return probe;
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

bool CheckService(Sql& sql, const std::string& path, std::vector<std::string>& findings,
                  std::vector<std::string>& notes) {
    QuietReports quiet;
    const size_t before = findings.size();
    FileProbe probe = ProbeFile(path);
    if (probe.format == FileFormat::Unusable) {
        findings.push_back("the file " + probe.why);
        return false;
    }
    std::set<int64_t> failing;
    if (probe.format == FileFormat::Current) {
        CheckPages(path, findings, notes, failing);
    } else {
        notes.push_back("pages without checksums (storage format " + std::string(kPreviousFormat) +
                        ")");
    }
    try {
        CheckStructure(sql, findings, failing);
        if (findings.size() == before) {
            notes.push_back("structure and indexes intact");
        }
        CheckRecords(sql, findings, notes);
    } catch (const Failure&) {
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
    if (probe.format != FileFormat::Previous) {
        FailDamaged(from, probe.format == FileFormat::Current ? "is of this storage format already"
                                                              : probe.why);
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
        int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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

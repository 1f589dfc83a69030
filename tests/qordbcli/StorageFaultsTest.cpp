// Services that are missing or whose files cannot be trusted: the login and
// the opens answer 10039 or 10070, say on standard error which file and why,
// and neither write nor create anything. Files of the previous storage format
// are converted by the upgrade and by a restore.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "EngineFixture.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs SQL with plain SQLite, as another program (the sqlite3 shell) would:
// the first value of its result.
std::string PlainSql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string first;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    auto keep = [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) = values[0] ? values[0] : "";
        return 0;
    };
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), keep, &first, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    return first;
}

std::string Taken(char* text) {
    std::string out = text ? text : "";
    qordbcli_FreePtr_4(text);
    return out;
}

class StorageFaults : public ThreeItems {
  protected:
    // Logs in and opens STORE: the code of the first that fails.
    int32_t LoginAndOpen(int32_t* conn = nullptr) {
        int32_t c = 0;
        int32_t rc = service_.TryLogin("ADMIN", "SECRET", nullptr, nullptr, &c);
        if (rc == 0) {
            rc = qordbcli_OpenDbExA_16(c, dbId_, "STORE", 0);
        }
        if (conn) {
            *conn = c;
        }
        return rc;
    }

    // The service's file and write-ahead log copied as they stand, as an
    // abandoned session leaves them, into the service COPY.
    std::string CopyAsAbandoned() {
        const std::string file = service_.File();
        const std::string copy = service_.Home() + "srv.srv/copy.qdb";
        fs::copy_file(file, copy);
        fs::copy_file(file + "-wal", copy + "-wal");
        return copy;
    }

    // The ITEMS a copy of the service (COPY) holds (-1 when it is refused).
    int32_t ItemsOfTheCopy(const char* copy = "COPY") {
        int32_t other = 0;
        int32_t count = -1;
        if (service_.TryLogin("ADMIN", "SECRET", kServer, copy, &other) == 0) {
            EXPECT_EQ(qordbcli_OpenDbExA_16(other, dbId_, "STORE", 0), 0);
            EXPECT_EQ(qordbcli_GetCount_16(other, dbId_, image_.TableId("ITEMS"), &count), 0);
        }
        qordbcli_FreeDbHandler_4(other);
        return count;
    }

    int32_t ItemsRecoveredFromACopy() {
        CopyAsAbandoned();
        return ItemsOfTheCopy();
    }

    // Three transactions of 200 new items each on a connection left open, so
    // that the write-ahead log holds them all.
    int32_t ThreeTransactions() {
        int32_t conn = 0;
        EXPECT_EQ(LoginAndOpen(&conn), 0);
        const int32_t items = image_.TableId("ITEMS");
        const int32_t len = image_.DataLen("ITEMS");
        for (int32_t batch = 0; batch < 3; ++batch) {
            EXPECT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0);
            for (int32_t i = 0; i < 200; ++i) {
                Rec r(image_, "ITEMS");
                r.Int("ID", 100 + batch * 200 + i).Int("GRP", i % 7, 2).Bytes("NAME", "many");
                EXPECT_EQ(qordbcli_NewRec_20(conn, dbId_, items, len, r.Ptr()), 0);
            }
            EXPECT_EQ(qordbcli_EndTransaction_8(conn, 1), 0);
        }
        return conn;
    }

    // Walks ITEMS in the order of a key from the first record to the second,
    // on a connection of its own, released afterwards.
    int32_t Walk(const std::string& key) {
        int32_t conn = 0;
        int32_t rc = LoginAndOpen(&conn);
        if (rc == 0) {
            rc = NextAfterFirst(conn, dbId_, image_.TableId("ITEMS"), image_.FieldId("ITEMS", key),
                                image_.DataLen("ITEMS"));
        }
        qordbcli_FreeDbHandler_4(conn);
        return rc;
    }

    // The first record of ITEMS in the order of a key, as Walk.
    int32_t First(const std::string& key) {
        int32_t conn = 0;
        int32_t rc = LoginAndOpen(&conn);
        if (rc == 0) {
            const int32_t items = image_.TableId("ITEMS");
            EXPECT_EQ(qordbcli_DefineKey_16(conn, dbId_, items, image_.FieldId("ITEMS", key)), 0);
            void* out = nullptr;
            rc = qordbcli_FirstRec_20(conn, dbId_, items, image_.DataLen("ITEMS"), &out);
            qordbcli_FreePtr_4(out);
        }
        qordbcli_FreeDbHandler_4(conn);
        return rc;
    }

    // The check of the whole service: its code and report.
    std::pair<int32_t, std::string> Check() {
        char* report = nullptr;
        int32_t rc = qordb_admin_check_service(kServer, kService, &report);
        return {rc, Taken(report)};
    }

    // The files of the home but the logs' indexes (-shm), which SQLite makes
    // to read a log, refused or not: what a refusal leaves exactly as it was.
    qortest::FileBytes FilesButIndexes() const {
        qortest::FileBytes files = service_.HomeFiles();
        std::erase_if(files, [](const auto& file) { return file.first.ends_with("-shm"); });
        return files;
    }

    int64_t PageSize() {
        const std::string header = ReadFile(service_.File()).substr(0, 100);
        int64_t size = (static_cast<uint8_t>(header[16]) << 8) | static_cast<uint8_t>(header[17]);
        return size == 1 ? 65536 : size;
    }
};

TEST_F(Engine, ALoginToAMissingServiceCreatesNothingAndNamesTheFile) {
    const qortest::FileBytes before = service_.HomeFiles();
    struct Case {
        const char* server;
        const char* service;
        std::string said;
    } cases[] = {
        // The loopback host is known even before its folder exists.
        {"localhost", "SHOP",
         "qordbcli: no service \"SHOP\": its file " + service_.Home() +
             "localhost.srv/shop.qdb does not exist\n"},
        {kServer, "NOSUCH",
         "qordbcli: no service \"NOSUCH\": its file " + service_.Home() +
             "srv.srv/nosuch.qdb does not exist\n"},
        {kServer, "a/b", "qordbcli: no service \"a/b\": not a valid service name\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", c.server, c.service), 10039) << c.service;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
    int32_t conn = 0;
    ASSERT_EQ(qordbcli_CreateDbHandler_4(&conn), 0);
    service_.Keep(conn);
    EXPECT_EQ(qordbcli_Connect_8(conn, "localhost"), 0);
    EXPECT_EQ(service_.HomeFiles(), before);
}

// Files that are no service, or that were cut short, are refused before
// SQLite sees them, which would write a header into an empty one.
TEST_F(StorageFaults, ShortForeignAndCutFilesAreRefusedAndLeftAsTheyAre) {
    const std::string file = service_.File();
    const std::string sound = ReadFile(file);
    for (const qortest::UnusableFile& c : qortest::UnusableFiles(sound)) {
        WriteFile(file, c.bytes);
        const qortest::FileBytes before = service_.HomeFiles();
        testing::internal::CaptureStderr();
        EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET"), 10070) << c.why;
        EXPECT_EQ(qordb_admin_add_user(kServer, kService, "CLERK", "PW", 1, 0, nullptr), 10070);
        const std::string said = "qordbcli: " + file + ": " + c.why + "\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), said + said);
        EXPECT_EQ(service_.HomeFiles(), before) << c.why;
        EXPECT_EQ(Check().first, 10070) << c.why;
    }
    WriteFile(file, sound);
    EXPECT_EQ(LoginAndOpen(), 0);
}

// One flipped bit in an index page: SQLite's quick check would not see it, a
// search through the index would miss a record. Its checksum fails; the page
// is named once, however often it is met.
TEST_F(StorageFaults, AFlippedBitInAnIndexPageIsRefused) {
    const std::string file = service_.File();
    ASSERT_FALSE(fs::exists(file + "-wal"));  // every page is in the file
    const std::string root = PlainSql(
        file, "SELECT rootpage FROM sqlite_schema WHERE name = '" + table_ + "_k1'");  // GRP's
    ASSERT_FALSE(root.empty());
    const int64_t page = std::stoll(root);
    std::string bytes = ReadFile(file);
    bytes[(page - 1) * PageSize() + PageSize() - 9] ^= 0x04;  // a key byte of the first entry
    WriteFile(file, bytes);
    const qortest::FileBytes before = service_.HomeFiles();

    testing::internal::CaptureStderr();
    EXPECT_EQ(First("GRP"), 10070);
    EXPECT_EQ(First("GRP"), 10070);  // met again, named once
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qordbcli: " + file + ": page " + root + " fails its checksum\n");
    EXPECT_EQ(First("ID"), 0);  // what does not read the page is served
    auto [rc, report] = Check();
    EXPECT_EQ(rc, 10070);
    EXPECT_NE(report.find("  damaged: " + file + ": page " + root + " fails its checksum\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(service_.HomeFiles(), before);
}

// The check names a damaged page once, on one line with its file, whether an
// index's page or a table's: the structure check and the walk of the records,
// which meet it again, add nothing, and every line of the report between its
// first and its verdict is indented.
TEST_F(StorageFaults, ACheckNamesADamagedPageOnceWithItsFile) {
    const std::string file = service_.File();
    const std::string sound = ReadFile(file);
    for (const std::string& name : {table_ + "_k1", table_}) {
        const std::string root =
            PlainSql(file, "SELECT rootpage FROM sqlite_schema WHERE name = '" + name + "'");
        ASSERT_FALSE(root.empty()) << name;
        std::string bytes = sound;
        bytes[std::stoll(root) * PageSize() - 9] ^= 0x04;  // a byte of the first entry
        WriteFile(file, bytes);
        auto [rc, report] = Check();
        EXPECT_EQ(rc, 10070) << name;
        std::vector<std::string> lines, damaged;
        std::istringstream in(report);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_GE(lines.size(), 2u) << report;
        for (size_t i = 1; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].substr(0, 2), "  ") << report;
            if (lines[i].compare(0, 10, "  damaged:") == 0)
                damaged.push_back(lines[i]);
        }
        EXPECT_EQ(damaged, std::vector<std::string>{"  damaged: " + file + ": page " + root +
                                                    " fails its checksum"})
            << report;
        EXPECT_EQ(lines.back(), "DAMAGED");
    }
    WriteFile(file, sound);
}

// A key column changed so that it no longer holds its image's value (a search
// by the record's real key would never find it), made with plain SQLite: the
// changed pages fail their checksums.
TEST_F(StorageFaults, AKeyColumnMovedWithPlainSqliteIsRefused) {
    const std::string file = service_.File();
    PlainSql(file, "UPDATE " + table_ + " SET f1 = 9 WHERE rid = 2");
    const qortest::FileBytes before = service_.HomeFiles();
    testing::internal::CaptureStderr();
    EXPECT_EQ(First("ID"), 10070);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" fails its checksum\n"),
              std::string::npos);
    EXPECT_EQ(Check().first, 10070);
    EXPECT_EQ(service_.HomeFiles(), before);
}

// The same change made through the engine's own layer, so the pages hold: the
// record fails when a read reaches it, and the check finds it.
TEST_F(StorageFaults, AKeyColumnMovedThroughTheEnginesLayerIsFoundByReadsAndTheCheck) {
    const std::string file = service_.File();
    ASSERT_EQ(Check().first, 0);
    Damage("UPDATE " + table_ + " SET f1 = 9 WHERE rid = 2");
    const qortest::FileBytes before = service_.HomeFiles();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Walk("ID"), 10070);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qordbcli: " + file + ": table ITEMS (" + table_ +
                  "), record 2: a key column does not hold the value of its image\n");
    auto [rc, report] = Check();
    EXPECT_EQ(rc, 10070);
    EXPECT_NE(report.find("  damaged: table STORE.ITEMS (" + table_ +
                          "), record 2: a key column does not hold the value of its image\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(service_.HomeFiles(), before);
}

// The checksum in the last 8 bytes of a page, as service files hold it:
// four lanes over the page's little-endian 32-bit words, each with a sum of
// its words and a sum of those sums, weighed apart. Files written by every
// earlier build hold it, so it can never change.
uint64_t StoredFormChecksum(const uint8_t* page, size_t size) {
    uint64_t a[4], b[4];
    for (int lane = 0; lane < 4; ++lane) {
        a[lane] = 0x716f7264622d7061;
        b[lane] = 0x6765732d73756d73;
    }
    for (size_t i = 0; i + 8 < size; i += 4) {
        const size_t lane = i / 4 % 4;
        a[lane] += static_cast<uint32_t>(page[i] | page[i + 1] << 8 | page[i + 2] << 16 |
                                         static_cast<uint32_t>(page[i + 3]) << 24);
        b[lane] += a[lane];
    }
    const uint64_t sums = a[0] + 3 * a[1] + 5 * a[2] + 7 * a[3];
    const uint64_t places = b[0] + 11 * b[1] + 13 * b[2] + 17 * b[3];
    return sums ^ (places << 32 | places >> 32);
}

// Every page of a service file holds the checksum of its stored form.
TEST_F(StorageFaults, EveryPageHoldsTheChecksumOfTheStoredForm) {
    std::vector<uint8_t> known(4096);
    for (size_t i = 0; i < known.size(); ++i)
        known[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(StoredFormChecksum(known.data(), known.size()), 0x03fe80da2f80e808u);
    const std::string bytes = ReadFile(service_.File());
    ASSERT_GE(bytes.size(), 100u);
    const size_t pageSize = static_cast<uint8_t>(bytes[16]) << 8 | static_cast<uint8_t>(bytes[17]);
    ASSERT_EQ(bytes.size() % pageSize, 0u);
    ASSERT_GE(bytes.size() / pageSize, 3u);
    for (size_t at = 0; at < bytes.size(); at += pageSize) {
        const auto* page = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        uint64_t stored = 0;
        for (int i = 7; i >= 0; --i)
            stored = stored << 8 | page[pageSize - 8 + i];
        EXPECT_EQ(stored, StoredFormChecksum(page, pageSize)) << "page " << at / pageSize + 1;
    }
}

TEST_F(StorageFaults, TheCheckOfASoundServiceSaysWhatItChecked) {
    auto [rc, report] = Check();
    EXPECT_EQ(rc, 0);
    EXPECT_NE(report.find(", each with its checksum intact\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  structure and indexes intact\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  database STORE: 3 records in 1 table\n"), std::string::npos) << report;
    EXPECT_EQ(report.substr(report.size() - 6), "sound\n");
}

// A program that ends without closing the service leaves its write-ahead log;
// the next open recovers every committed transaction from it, which needs the
// log's own chain of checksums intact over the sealed pages.
TEST_F(StorageFaults, TheWriteAheadLogOfAnAbandonedSessionIsRecoveredWhole) {
    ThreeTransactions();
    ASSERT_GT(fs::file_size(service_.File() + "-wal"), 32u);
    EXPECT_EQ(ItemsRecoveredFromACopy(), 603);
    char* report = nullptr;
    EXPECT_EQ(qordb_admin_check_service(kServer, "COPY", &report), 0) << Taken(report);
    qordbcli_FreePtr_4(report);
}

// A frame of an abandoned log damaged before its last commit would make
// recovery stop there and drop every commit after it: the service is refused
// naming the log and the frame, the file and its log stay exactly as they
// are, and the next open (the check) is refused the same way. A log whose damage is only in what
// never committed (a torn last frame, a transaction cut short) recovers as before, as does the
// picture a crash leaves while SQLite rewrites the chain values of the transaction it commits.
TEST_F(StorageFaults, ALogDamagedBeforeItsLastCommitIsRefusedAsItIs) {
    const int32_t conn = ThreeTransactions();
    // The file as the log began on it, and the log: 600 items in three commits.
    const std::string base = ReadFile(service_.File());
    const std::string log = ReadFile(service_.File() + "-wal");
    qordbcli_FreeDbHandler_4(conn);
    const int64_t frameSize = PageSize() + 24;
    std::vector<int64_t> commits;  // the frames that end a transaction
    for (int64_t n = 1; 32 + n * frameSize <= static_cast<int64_t>(log.size()); ++n) {
        const size_t at = 32 + static_cast<size_t>((n - 1) * frameSize);
        if (log.substr(at + 4, 4) != std::string(4, '\0')) {
            commits.push_back(n);
        }
    }
    ASSERT_EQ(commits.size(), 3u);
    const int64_t last = commits[2], inFirst = 2, inMiddle = commits[0] + 2,
                  inLast = commits[1] + 2;
    auto frame = [&](int64_t n) { return 32 + static_cast<size_t>((n - 1) * frameSize); };
    struct Case {
        const char* what;
        int64_t frame;     // where the log is changed
        size_t byte;       // the byte of the frame (24: the page's first)
        int64_t cutAfter;  // the frames kept (0: all)
        int32_t items;     // what the service holds then (-1: refused)
        std::string why;   // of the refusal
        char bits = 0x10;  // flipped in that byte
    } cases[] = {
        {"a bit of a page in the first transaction", inFirst, 24 + 100, 0, -1,
         "frame " + std::to_string(inFirst) + " fails its checksum"},
        {"a salt of a frame in the first transaction", inFirst, 9, 0, -1,
         "frame " + std::to_string(inFirst) + " is not of this log"},
        // Two commits follow the stop: a crash leaves one at most.
        {"a chain value in the middle transaction", inMiddle, 17, 0, -1,
         "frame " + std::to_string(inMiddle) + " fails the log's checksum"},
        {"a bit of a page in the last transaction", inLast, 24 + 100, 0, -1,
         "frame " + std::to_string(inLast) + " fails its checksum"},
        {"the log's header", 0, 12, 0, -1, "its header fails its checksum"},
        {"a salt of the log's header", 0, 20, 0, -1, "its header fails its checksum"},
        // 4096 read as 8192: frames are read by the database's page size.
        {"the page size in the log's header", 0, 10, 0, -1, "its header fails its checksum", 0x30},
        // A crash leaves no commit after a stop at a frame that ends one.
        {"a chain value of a commit frame that one more commit follows", commits[1], 17, 0, -1,
         "frame " + std::to_string(commits[1]) + " fails the log's checksum"},
        {"a torn last frame", last, 24 + 100, 0, 403, ""},
        {"a chain value of the last commit frame", last, 17, 0, 403, ""},
        {"a transaction cut short", inLast, 24 + 100, inLast + 1, 403, ""},
        {"a chain value in the last transaction, as a crash leaves it", inLast, 17, 0, 403, ""},
    };
    for (const Case& c : cases) {
        // A copy of its own: the library names a damage once in a process.
        const std::string name = "COPY" + std::to_string(&c - cases);
        const std::string copy =
            service_.Home() + "srv.srv/copy" + std::to_string(&c - cases) + ".qdb";
        std::string changed = log;
        changed[c.frame ? frame(c.frame) + c.byte : c.byte] ^= c.bits;
        if (c.cutAfter) {
            changed.resize(frame(c.cutAfter + 1));
        }
        WriteFile(copy, base);
        WriteFile(copy + "-wal", changed);
        const qortest::FileBytes before = FilesButIndexes();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ItemsOfTheCopy(name.c_str()), c.items) << c.what;
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.items >= 0) {
            EXPECT_EQ(said, "") << c.what;
            continue;
        }
        const std::string refusal = copy + ": its write-ahead log " + copy + "-wal: " + c.why +
                                    ", and committed work follows it (to frame " +
                                    std::to_string(last) + "), which recovery would drop";
        EXPECT_EQ(said, "qordbcli: " + refusal + "\n") << c.what;
        EXPECT_EQ(FilesButIndexes(), before) << c.what;
        char* report = nullptr;
        EXPECT_EQ(qordb_admin_check_service(kServer, name.c_str(), &report), 10070) << c.what;
        EXPECT_NE(Taken(report).find("  damaged: " + refusal + "\n"), std::string::npos) << c.what;
        EXPECT_EQ(FilesButIndexes(), before) << c.what;
    }
}

// A process killed inside a checkpoint leaves the file with the pages it had
// copied: page 1 counts the pages the log added, and the file ends before
// them. The log still holds every one of them, and completes the file.
TEST_F(StorageFaults, AFileALogCompletesIsServedThoughShorterThanItsHeaderSays) {
    const int64_t pageSize = PageSize();
    const int64_t pages = static_cast<int64_t>(fs::file_size(service_.File())) / pageSize;
    const int32_t conn = ThreeTransactions();
    const std::string log = ReadFile(service_.File() + "-wal");
    ASSERT_EQ(qordb_admin_run_sql(kServer, kService, "PRAGMA wal_checkpoint"), 0);
    qordbcli_FreeDbHandler_4(conn);
    const std::string copied = ReadFile(service_.File());
    const std::string copy = service_.Home() + "srv.srv/copy.qdb";
    WriteFile(copy, copied.substr(0, static_cast<size_t>(pages * pageSize)));
    WriteFile(copy + "-wal", log);
    const auto counted = static_cast<uint8_t>(copied[31]) | static_cast<uint8_t>(copied[30]) << 8;
    ASSERT_GT(counted, pages);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ItemsOfTheCopy(), 603);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    char* report = nullptr;
    EXPECT_EQ(qordb_admin_check_service(kServer, "COPY", &report), 0);
    const std::string text = Taken(report);
    EXPECT_EQ(text.substr(text.size() - 6), "sound\n") << text;
    EXPECT_EQ(fs::file_size(copy), copied.size());
}

// A FIFO named like a service file is no service: a login to it is refused at
// once and the listing of the server's services leaves it out, where opening
// it to read would wait for a writer that never comes. In a process of its
// own, ended if it ever waits that long.
TEST_F(StorageFaults, AFifoNamedLikeAServiceIsRefusedAndNotListed) {
    const std::string fifo = service_.Home() + "srv.srv/fifo.qdb";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Process child([this](Process& self) {
        alarm(120);
        const int32_t login = service_.TryLogin("ADMIN", "SECRET", kServer, "FIFO");
        const int32_t conn = service_.Login();
        char* names = nullptr;
        int32_t bytes = 0, count = 0;
        const int32_t listed = qordbcli_GetServiceNames_16(conn, &names, &bytes, &count);
        std::string seen = std::to_string(login) + " " + std::to_string(listed);
        for (const char* at = names; at && count-- > 0; at += std::strlen(at) + 1) {
            seen += std::string(" ") + at;
        }
        qordbcli_FreePtr_4(names);
        self.Say(seen);
    });
    EXPECT_EQ(child.Listen(), "10070 0 SHOP");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A log started anew after a checkpoint is shorter than the one before it,
// whose frames stay past its end until they are written over. A crash then
// leaves them behind the new log's last frame: recovery stops at the first of
// them, and their commits are no committed work of this log.
TEST_F(StorageFaults, FramesOfTheLogBeforeARestartAreNoCommitsOfTheNewOne) {
    const int32_t conn = ThreeTransactions();
    const std::string log = service_.File() + "-wal";
    const uintmax_t before = fs::file_size(log);
    ASSERT_EQ(qordb_admin_run_sql(kServer, kService, "PRAGMA wal_checkpoint"), 0);
    Rec r = Item(1);
    r.Bytes("NAME", "after");
    const int32_t items = image_.TableId("ITEMS");
    ASSERT_EQ(qordbcli_DefineKey_16(conn, dbId_, items, image_.FieldId("ITEMS", "ID")), 0);
    ASSERT_EQ(qordbcli_ModRec_20(conn, dbId_, items, r.Len(), r.Ptr()), 0);  // from frame 1 again
    const std::string bytes = ReadFile(log);
    ASSERT_EQ(bytes.size(), before);
    ASSERT_NE(bytes.substr(16, 8), bytes.substr(32 + PageSize() + 24 + 8, 8));  // frame 2 is older
    testing::internal::CaptureStderr();
    EXPECT_EQ(ItemsRecoveredFromACopy(), 603);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(PlainSql(service_.Home() + "srv.srv/copy.qdb",
                       "SELECT NAME FROM \"STORE.ITEMS\" WHERE ID = 1"),
              "after");
    qordbcli_FreeDbHandler_4(conn);
}

// The check reads a service as it stands: a log an abandoned session left
// stays beside the file byte for byte (no checkpoint, no removal), and what
// SQLite had to make to read (a log, an index) goes again.
TEST_F(StorageFaults, TheCheckChangesNothing) {
    auto check = [&](const char* service) {
        char* report = nullptr;
        const qortest::FileBytes before = service_.HomeFiles();
        EXPECT_EQ(qordb_admin_check_service(kServer, service, &report), 0) << service;
        const std::string text = Taken(report);
        EXPECT_EQ(text.substr(text.size() - 6), "sound\n") << text;
        EXPECT_EQ(service_.HomeFiles(), before) << service;
    };
    check(kService);  // no log: the one SQLite makes goes again
    const int32_t conn = ThreeTransactions();
    const std::string copy = CopyAsAbandoned();
    qordbcli_FreeDbHandler_4(conn);
    ASSERT_FALSE(fs::exists(copy + "-shm"));
    check("COPY");
    EXPECT_EQ(ItemsOfTheCopy(), 603);  // the log still holds every commit
}

// An upgrade that stopped after keeping the old file as the .v3 and before
// putting the new one in place left the .v3 as a second name of the service
// file: it is removed, and the upgrade goes on.
TEST_F(StorageFaults, AnUpgradeStoppedBeforeItsRenameGoesOn) {
    const std::string file = service_.File();
    qortest::WritePreviousFormat(file);
    const std::string previous = ReadFile(file);
    ASSERT_EQ(::link(file.c_str(), (file + ".v3").c_str()), 0);
    char* text = nullptr;
    ASSERT_EQ(qordb_admin_upgrade_service(kServer, kService, &text), 0);
    EXPECT_NE(Taken(text).find("the previous file is kept as " + file + ".v3\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(file + ".v3"), previous);
    EXPECT_EQ(First("GRP"), 0);
}

// Connections that write the log in turn: each frame's chain value follows
// the frame before it, whichever connection wrote that one, so the log of
// the abandoned sessions is recovered whole.
TEST_F(StorageFaults, TheWriteAheadLogWrittenByTwoConnectionsInTurnIsRecoveredWhole) {
    int32_t conns[2] = {0, 0};
    ASSERT_EQ(LoginAndOpen(&conns[0]), 0);
    ASSERT_EQ(LoginAndOpen(&conns[1]), 0);
    const int32_t items = image_.TableId("ITEMS");
    const int32_t len = image_.DataLen("ITEMS");
    int32_t id = 100;
    for (int turn : {0, 0, 1, 0, 1, 1, 0}) {
        ASSERT_EQ(qordbcli_BeginTransaction_16(conns[turn], "T", 0, 0), 0);
        for (int32_t i = 0; i < 100; ++i, ++id) {
            Rec r(image_, "ITEMS");
            r.Int("ID", id).Int("GRP", i % 7, 2).Bytes("NAME", "turns");
            ASSERT_EQ(qordbcli_NewRec_20(conns[turn], dbId_, items, len, r.Ptr()), 0);
        }
        ASSERT_EQ(qordbcli_EndTransaction_8(conns[turn], 1), 0);
    }
    EXPECT_EQ(ItemsRecoveredFromACopy(), 703);
    qordbcli_FreeDbHandler_4(conns[0]);
    qordbcli_FreeDbHandler_4(conns[1]);
}

// A commit whose write to the log fails (a full disk) leaves its frame out of
// the log, and no later frame is chained from it: here the next frame of
// the same connection follows one another connection wrote in its place.
// The log of the abandoned sessions is recovered whole.
TEST_F(StorageFaults, ACommitWhoseLogWriteFailsLeavesNoFrameChainedFromIt) {
    int32_t a = 0, b = 0;
    ASSERT_EQ(LoginAndOpen(&a), 0);
    ASSERT_EQ(LoginAndOpen(&b), 0);
    const int32_t items = image_.TableId("ITEMS");
    const int32_t len = image_.DataLen("ITEMS");
    auto name = [&](int32_t conn, int32_t id, const char* text) {
        Rec r(image_, "ITEMS");
        r.Int("ID", id).Int("GRP", 5, 2).Bytes("NAME", text);
        EXPECT_EQ(qordbcli_DefineKey_16(conn, dbId_, items, image_.FieldId("ITEMS", "ID")), 0);
        return qordbcli_ModRec_20(conn, dbId_, items, len, r.Ptr());
    };
    ASSERT_EQ(name(a, 1, "a"), 0);
    ASSERT_EQ(qordb_admin_fail_file_io(1, 1, SQLITE_FULL), 0);
    EXPECT_EQ(name(a, 2, "lost"), 10057);
    EXPECT_EQ(name(b, 2, "b"), 0);  // one frame, where the lost one was to be
    EXPECT_EQ(name(a, 3, "a"), 0);  // the frame after it
    const std::string copy = service_.Home() + "srv.srv/copy.qdb";
    fs::copy_file(service_.File(), copy);
    fs::copy_file(service_.File() + "-wal", copy + "-wal");
    EXPECT_EQ(PlainSql(copy, "SELECT group_concat(NAME, ',') FROM \"STORE.ITEMS\""), "a,b,a");
    qordbcli_FreeDbHandler_4(a);
    qordbcli_FreeDbHandler_4(b);
}

// A service of the previous format is refused with the command that converts
// it; the upgrade keeps the old file beside the new one, which serves the
// same content and is the only one listed.
TEST_F(StorageFaults, APreviousFormatServiceIsRefusedUntilUpgraded) {
    const std::string file = service_.File();
    const std::string privileges = service_.TableOf("SYSDB.SYSPRIVILEGDICT");
    qortest::WritePreviousFormat(file);
    PlainSql(file, "DELETE FROM " + privileges);  // the previous format listed none
    const std::string previous = ReadFile(file);
    qortest::FileBytes before = service_.HomeFiles();
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoginAndOpen(), 10070);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), service_.PreviousFormatRefusal());
    EXPECT_EQ(service_.HomeFiles(), before);
    auto [checked, report] = Check();
    EXPECT_EQ(checked, 0);
    EXPECT_NE(report.find("convert it with: qordb-admin upgrade --server srv SHOP"),
              std::string::npos)
        << report;

    char* text = nullptr;
    ASSERT_EQ(qordb_admin_upgrade_service(kServer, kService, &text), 0);
    EXPECT_NE(Taken(text).find("the previous file is kept as " + file + ".v3\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(file + ".v3"), previous);
    EXPECT_EQ(PlainSql(file, "SELECT count(*) FROM " + privileges), "1");  // listed by the upgrade
    EXPECT_EQ(First("GRP"), 0);
    EXPECT_EQ(Check().first, 0);
    int32_t conn = 0;
    ASSERT_EQ(LoginAndOpen(&conn), 0);
    char* names = nullptr;
    int32_t bytes = 0, count = 0;
    ASSERT_EQ(qordbcli_GetServiceNames_16(conn, &names, &bytes, &count), 0);
    EXPECT_EQ(std::string(names, bytes), std::string("SHOP\0", 5));
    qordbcli_FreePtr_4(names);
    EXPECT_EQ(qordb_admin_upgrade_service(kServer, kService, &text), 10024);  // in use
    qordbcli_FreeDbHandler_4(conn);
    ASSERT_EQ(qordb_admin_upgrade_service(kServer, kService, &text), 0);
    EXPECT_NE(Taken(text).find("already, nothing to do"), std::string::npos);

    // Once more from the previous format: the kept file is never replaced.
    qortest::WritePreviousFormat(file);
    before = service_.HomeFiles();
    EXPECT_EQ(qordb_admin_upgrade_service(kServer, kService, &text), 10005);
    EXPECT_EQ(service_.HomeFiles(), before);
}

// A damaged file of the previous format is not converted: nothing changes.
TEST_F(StorageFaults, ADamagedPreviousFormatServiceIsNotConverted) {
    const std::string file = service_.File();
    qortest::WritePreviousFormat(file);
    PlainSql(file, "UPDATE " + table_ + " SET f1 = 9 WHERE rid = 2");
    const qortest::FileBytes before = service_.HomeFiles();
    char* text = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(qordb_admin_upgrade_service(kServer, kService, &text), 10070);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qordbcli: " + file + ": is damaged and cannot be converted: table STORE.ITEMS (" +
                  table_ + "), record 2: a key column does not hold the value of its image\n");
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(service_.HomeFiles(), before);
}

// An archive written by the previous format is converted when restored.
TEST_F(StorageFaults, ARestoreConvertsAnArchiveOfThePreviousFormat) {
    int32_t conn = 0;
    ASSERT_EQ(LoginAndOpen(&conn), 0);
    ASSERT_EQ(qordbcli_ArchiveDb_4(conn), 0);
    qortest::WritePreviousFormat(service_.Home() + "srv.srv/archive/shop.1.qdb");
    service_.Put(dbId_, "ITEMS", {{"ID", "4"}, {"GRP", "5"}, {"NAME", "late"}});
    ASSERT_EQ(qordbcli_RestoreArchive_8(conn, 0), 0);
    qordbcli_FreeDbHandler_4(conn);
    EXPECT_EQ(service_.Rows("SELECT ID FROM \"STORE.ITEMS\""), qortest::Lines({"1", "2", "3"}));
    EXPECT_EQ(Check().first, 0);
    EXPECT_FALSE(fs::exists(service_.Home() + "srv.srv/archive/shop.1.qdb.converting"));
}

}  // namespace
}  // namespace qordbtest

// Damage in the write-ahead log that sessions have open: a committed frame
// not yet copied into the file whose page fails its checksum (a flipped
// byte), or whose reads fail (a bad sector). Every checkpoint meets it, and
// every commit after it would land in a log that no program can read past
// it. The first checkpoint or read of a process that meets it refuses every
// later begin, commit and login of the process's sessions of that file,
// naming the frame; another process learns it at its own checkpoint. The
// refusal is the file's (not its name's) and ends with the process's last
// session of it; a read that fails once refuses nothing.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "ChildProcess.h"
#include "DiskFaults.h"
#include "EngineFixture.h"
#include "OtherAccount.h"

namespace qordbtest {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFrame = 4096 + 24;  // a frame of the log: its header and a page
// Words of the log's index (its -shm file, in the machine's byte order): the
// last frame of the log, the frames a checkpoint copied into the file, and
// the frames the last checkpoint began to copy.
constexpr off_t kLastFrame = 16, kCopied = 96, kAttempted = 128;

// What damages the frame.
enum class FrameFault { FlippedByte, BadSector };
// How the first process to meet the frame meets it.
enum class Meeting { Checkpoint, Read };

class LiveLog : public WideItems {
  protected:
    void SetUp() override {
        WideItems::SetUp();
        file_ = service_.File();
        log_ = file_ + "-wal";
    }

    // A logged-in handle with STORE and WIDE open.
    int32_t Session() {
        int32_t conn = 0;
        EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn), 0);
        Open(conn, dbId_, "STORE");
        Open(conn, wideDb_, "WIDE");
        return conn;
    }

    // 2900 letters of record `id` of WIDE, which no packing of the record
    // shortens: the record fills a page of its own.
    static std::string Text(int32_t id) {
        std::string text(2900, 'a');
        uint32_t x = static_cast<uint32_t>(id) * 2654435761u;
        for (char& c : text) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>('a' + (x >> 16) % 26);
        }
        return text;
    }

    // A record of WIDE: through `conn`, or through the administration
    // interface (0).
    int32_t PutWide(int32_t conn, int32_t id) {
        Rec w(wide_, "WIDE");
        w.Int("ID", id).Bytes("TEXT", Text(id));
        return conn ? qordbcli_NewRec_20(conn, wideDb_, wide_.TableId("WIDE"), w.Len(), w.Ptr())
                    : qordb_admin_put_record(kServer, kService, wideDb_, "WIDE", w.Raw().data(),
                                             w.Len());
    }

    // A transaction of 20 records of WIDE from `id` on.
    int32_t Commit(int32_t conn, int32_t& id) {
        int32_t rc = qordbcli_BeginTransaction_16(conn, "T", 0, 0);
        for (int i = 0; rc == 0 && i < 20; ++i) {
            rc = PutWide(conn, id++);
        }
        return rc ? rc : qordbcli_EndTransaction_8(conn, 1);
    }

    // The descriptor SQLite has open on the log's index: closing a
    // descriptor of our own would drop every lock this process holds on the
    // file, SQLite's among them.
    int IndexDescriptor() const {
        const std::string index = fs::canonical(file_ + "-shm").string();
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec).string() == index) {
                return std::stoi(entry.path().filename().string());
            }
        }
        ADD_FAILURE() << "no session has " << index << " open";
        return -1;
    }

    // A word of the log's index.
    uint32_t IndexWord(off_t at) const {
        uint32_t word = 0;
        EXPECT_EQ(::pread(IndexDescriptor(), &word, sizeof word, at),
                  static_cast<ssize_t>(sizeof word));
        return word;
    }
    void SetIndexWord(off_t at, uint32_t word) const {
        EXPECT_EQ(::pwrite(IndexDescriptor(), &word, sizeof word, at),
                  static_cast<ssize_t>(sizeof word));
    }

    // In a child process: a handle logged in with STORE open, or 0 when the
    // login is refused; the codes go into `codes`.
    int32_t TrySession(std::string& codes) {
        int32_t conn = 0;
        const int32_t rc = service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn);
        codes += (codes.empty() ? "" : " ") + std::to_string(rc);
        if (rc == 0) {
            codes += " " + std::to_string(qordbcli_OpenDbExA_16(conn, dbId_, "STORE", 0));
        }
        return rc == 0 ? conn : 0;
    }

    // A transaction of item `id` of STORE, which reads no page of WIDE.
    int32_t CommitItem(int32_t conn, int32_t id) {
        Rec item = Item(id);
        int32_t rc = qordbcli_BeginTransaction_16(conn, "T", 0, 0);
        rc = rc ? rc
                : qordbcli_NewRec_20(conn, dbId_, image_.TableId("ITEMS"), item.Len(), item.Ptr());
        return rc ? rc : qordbcli_EndTransaction_8(conn, 1);
    }

    // Record `id` of WIDE found by its key, through `conn` (WIDE open).
    int32_t FindWide(int32_t conn, int32_t id) {
        const int32_t table = wide_.TableId("WIDE");
        Rec w(wide_, "WIDE");
        w.Int("ID", id);
        const int32_t rc = qordbcli_DefineKey_16(conn, wideDb_, table, wide_.FieldId("WIDE", "ID"));
        return rc ? rc : qordbcli_FindRec_20(conn, wideDb_, table, w.Len(), w.Ptr());
    }

    // Where the page of the frame holding record `id` of WIDE begins in the
    // log.
    int64_t PageOfRecord(int32_t id) const {
        const std::string log = qortest::ReadFile(log_);
        const size_t at = log.find(Text(id).substr(0, 200));  // a run of the packed record
        if (at == std::string::npos) {
            ADD_FAILURE() << "record " << id << " is not in the log";
            return 0;
        }
        return 32 + static_cast<int64_t>((at - 32) / kFrame) * kFrame + 24;
    }

    // The frame whose page begins at `page` in the log.
    static int64_t FrameOfPage(int64_t page) { return (page - 24 - 32) / kFrame + 1; }

    // Flips a bit of the log's byte at `at`, in place.
    void FlipBit(int64_t at) const {
        const int fd = ::open(log_.c_str(), O_RDWR | O_CLOEXEC);
        char byte = 0;
        ASSERT_EQ(::pread(fd, &byte, 1, at), 1);
        byte ^= 0x10;
        ASSERT_EQ(::pwrite(fd, &byte, 1, at), 1);
        ::close(fd);
    }

    // `writer` commits until SQLite's checkpoint after a commit has begun:
    // how many commits were told 0.
    int CommitsUntilACheckpoint(int32_t writer, int32_t& id) {
        int told = 0;
        while (IndexWord(kAttempted) == 0 && told < 500) {
            EXPECT_EQ(Commit(writer, id), 0) << "commit " << told;
            ++told;
        }
        EXPECT_NE(IndexWord(kAttempted), 0u) << "no checkpoint after " << told << " commits";
        return told;
    }

    // The code of `call` and what it said on standard error.
    static std::string Said(const std::function<int32_t()>& call) {
        testing::internal::CaptureStderr();
        const int32_t rc = call();
        return std::to_string(rc) + " " + testing::internal::GetCapturedStderr();
    }

    // In a child process, told where the frame's page lies in the log: logs
    // in, begins a transaction, writes an item, runs a checkpoint through the
    // administration interface, commits, rolls back and begins again; says
    // the codes. Its standard error goes to child.err.
    void InATransactionMeetTheFrame(Process& self, bool badSector) {
        const std::string page = self.Listen();
        std::freopen((service_.Home() + "child.err").c_str(), "w", stderr);
        std::optional<DiskFaults> faults;
        if (badSector) {
            faults.emplace().FailReads(log_, std::stoll(page), std::stoll(page) + 4096, EIO);
        }
        int32_t conn = 0;
        std::string codes =
            std::to_string(service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn));
        codes += " " + std::to_string(qordbcli_OpenDbExA_16(conn, dbId_, "STORE", 0));
        codes += " " + std::to_string(qordbcli_BeginTransaction_16(conn, "T", 0, 0));
        Rec item = Item(500);
        codes += " " + std::to_string(qordbcli_NewRec_20(conn, dbId_, image_.TableId("ITEMS"),
                                                         item.Len(), item.Ptr()));
        codes +=
            " " + std::to_string(qordb_admin_run_sql(kServer, kService, "PRAGMA wal_checkpoint"));
        codes += " " + std::to_string(qordbcli_EndTransaction_8(conn, 1));
        codes += " " + std::to_string(qordbcli_EndTransaction_8(conn, 0));
        codes += " " + std::to_string(qordbcli_BeginTransaction_16(conn, "T", 0, 0));
        std::fflush(stderr);
        self.Say(codes);
        self.Listen();  // until the test lets it end
    }

    void DamagedFrameRefusesTheProcess(FrameFault fault);
    void LaterProcessesAreRefused(Meeting meeting);

    std::string file_, log_;
};

// A page written once and never again (a record of WIDE of its own) is
// damaged in the log while a writer goes on committing. SQLite's checkpoint
// after a commit meets it: from then on every begin, commit (a write outside
// a transaction) and login of this process answers with the damage named,
// reads go on, and a login to another service is served. A process that
// logs in afterwards is refused at its login, the damage named. Once the
// last session has gone, the next login meets the damage in its own look at
// the log; a backup copied into the file is then served.
void LiveLog::DamagedFrameRefusesTheProcess(FrameFault fault) {
    ASSERT_FALSE(fs::exists(log_));
    const std::string backup = qortest::ReadFile(file_);
    qortest::WriteFile(service_.Home() + "srv.srv/other.qdb", backup);
    const bool badSector = fault == FrameFault::BadSector;
    const int32_t code = badSector ? 10057 : 10070;
    // Another process, started before any session here, logs in once told,
    // after this process has met the frame: it is refused at its login.
    std::optional<Process> child;
    child.emplace([&](Process& self) { InATransactionMeetTheFrame(self, badSector); });
    const int32_t writer = Session(), reader = Session();
    ASSERT_EQ(PutWide(writer, 1000), 0);
    const int64_t page = PageOfRecord(1000);
    const int64_t frame = FrameOfPage(page);
    std::optional<DiskFaults> faults;
    if (badSector) {
        faults.emplace().FailReads(log_, page, page + 4096, EIO);
    } else {
        FlipBit(page + 100);
    }
    int32_t id = 2000;
    const int told = CommitsUntilACheckpoint(writer, id);
    EXPECT_LT(IndexWord(kCopied), frame);  // the checkpoint stopped at it
    const uint32_t frames = IndexWord(kLastFrame);
    std::printf("%d commits told 0 before the checkpoint that met frame %lld\n", told,
                static_cast<long long>(frame));

    const std::string cause =
        file_ + ": frame " + std::to_string(frame) + " of the write-ahead log " + log_ +
        (badSector ? " cannot be read: Input/output error" : " fails its checksum") +
        "; the service is refused while its write-ahead log holds that frame\n";
    const std::string refused = std::to_string(code) + " qordbcli: " + cause;
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        std::string seen;
    } cases[] = {
        {"the writer's begin", [&] { return qordbcli_BeginTransaction_16(writer, "T", 0, 0); },
         refused},
        {"the writer's write outside a transaction", [&] { return PutWide(writer, id++); },
         refused},
        {"another session's begin", [&] { return qordbcli_BeginTransaction_16(reader, "T", 0, 0); },
         refused},
        {"a login", [&] { return service_.TryLogin("ADMIN", "SECRET", kServer, kService); },
         refused},
        {"SQL of the administration interface", [&] { return PutWide(0, id++); }, refused},
        {"a read",
         [&] {
             int32_t count = 0;
             const int32_t rc =
                 qordbcli_GetCount_16(reader, dbId_, image_.TableId("ITEMS"), &count);
             return rc ? rc : count;
         },
         "3 "},
        {"a login to another service",
         [&] { return service_.TryLogin("ADMIN", "SECRET", kServer, "OTHER"); }, "0 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Said(c.call), c.seen) << c.what;
    }
    EXPECT_EQ(IndexWord(kLastFrame), frames);  // nothing more was committed

    child->Say(std::to_string(page));
    const std::string c = std::to_string(code);
    EXPECT_EQ(child->Listen(), c + " 10015 10015 10015 " + c + " 10015 10015 10015");
    EXPECT_NE(qortest::ReadFile(service_.Home() + "child.err").find("qordbcli: " + cause),
              std::string::npos)
        << qortest::ReadFile(service_.Home() + "child.err");
    int32_t count = 0;
    EXPECT_EQ(qordbcli_GetCount_16(reader, dbId_, image_.TableId("ITEMS"), &count), 0);
    EXPECT_EQ(count, 3);  // nothing of it was committed
    child->Say("end");
    child.reset();  // gone, its session with it

    qordbcli_FreeDbHandler_4(writer);
    qordbcli_FreeDbHandler_4(reader);
    testing::internal::CaptureStderr();
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, kService), code);
    const std::string look = testing::internal::GetCapturedStderr();
    EXPECT_EQ(look.find("the service is refused while"), std::string::npos) << look;
    if (!badSector) {
        EXPECT_NE(look.find("frame " + std::to_string(frame) +
                            " fails its checksum, and committed work follows it"),
                  std::string::npos)
            << look;
    }
    // A backup copied into the file (the same file, another content).
    faults.reset();
    struct stat before {};
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    fs::remove(log_);
    fs::remove(file_ + "-shm");
    qortest::WriteFile(file_, backup);
    struct stat after {};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    int32_t conn = 0;
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn), 0);
    EXPECT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0);
    EXPECT_EQ(qordbcli_EndTransaction_8(conn, 1), 0);
    qordbcli_FreeDbHandler_4(conn);
    EXPECT_EQ(service_.Rows("SELECT count(*) FROM \"WIDE.WIDE\""), qortest::Lines{"50"});
    EXPECT_EQ(service_.Rows("PRAGMA integrity_check"), qortest::Lines{"ok"});
}

TEST_F(LiveLog, AFlippedByteInAFrameRefusesTheProcessAfterTheCheckpointThatMeetsIt) {
    DamagedFrameRefusesTheProcess(FrameFault::FlippedByte);
}

TEST_F(LiveLog, ABadSectorInAFrameRefusesTheProcessAfterTheCheckpointThatMeetsIt) {
    DamagedFrameRefusesTheProcess(FrameFault::BadSector);
}

class OpenTransaction : public LiveLog, public testing::WithParamInterface<FrameFault> {};

// A process that began a transaction before anybody met the frame meets it
// at its own checkpoint: its commit is refused and rolled back, the damage
// named, and its next begin is refused.
TEST_P(OpenTransaction, IsRolledBackAtItsCommitOnceItsProcessMetTheFrame) {
    const bool badSector = GetParam() == FrameFault::BadSector;
    Process child([&](Process& self) { InATransactionMeetTheFrame(self, badSector); });
    const int32_t writer = Session();
    ASSERT_EQ(PutWide(writer, 1000), 0);
    const int64_t page = PageOfRecord(1000);
    if (!badSector) {
        FlipBit(page + 100);
    }
    child.Say(std::to_string(page));
    const std::string c = badSector ? "10057" : "10070";
    EXPECT_EQ(child.Listen(), "0 0 0 0 " + c + " " + c + " 0 " + c);
    const std::string said = qortest::ReadFile(service_.Home() + "child.err");
    EXPECT_NE(
        said.find("qordbcli: " + file_ + ": frame " + std::to_string(FrameOfPage(page)) +
                  " of the write-ahead log " + log_ +
                  (badSector ? " cannot be read: Input/output error" : " fails its checksum") +
                  "; the service is refused while its write-ahead log holds that frame\n"),
        std::string::npos)
        << said;
    int32_t count = 0;
    EXPECT_EQ(qordbcli_GetCount_16(writer, dbId_, image_.TableId("ITEMS"), &count), 0);
    EXPECT_EQ(count, 3);  // its item went with the refused commit
}

std::string FaultName(const testing::TestParamInfo<FrameFault>& info) {
    return info.param == FrameFault::BadSector ? "BadSector" : "FlippedByte";
}

INSTANTIATE_TEST_SUITE_P(LiveLog, OpenTransaction,
                         testing::Values(FrameFault::FlippedByte, FrameFault::BadSector),
                         FaultName);

// The frame is damaged beside a second process holding the service. Once
// this process has met it (its checkpoint after a commit, or a read by a
// session that had not read the page before), nobody is told 0 for a commit
// any more: not the holder's next transaction, not a process that logs in
// afterwards, not the holder or this process logging in again after their
// last session went. Each is refused at its login or begin, the frame named,
// and the log holds no frame more than at the meeting.
void LiveLog::LaterProcessesAreRefused(Meeting meeting) {
    const std::string said = service_.Home() + "later.err";
    Process holder([&](Process& self) {
        std::string codes;
        self.Listen();
        int32_t conn = TrySession(codes);
        self.Say(codes);
        self.Listen();
        self.Say(CommitItem(conn, 5000));
        self.Listen();
        qordbcli_FreeDbHandler_4(conn);
        codes.clear();
        TrySession(codes);
        self.Say(codes);
        self.Listen();
    });
    Process later([&](Process& self) {
        self.Listen();
        std::freopen(said.c_str(), "w", stderr);
        std::string codes;
        if (int32_t conn = TrySession(codes)) {
            codes += " " + std::to_string(CommitItem(conn, 6000));
        }
        std::fflush(stderr);
        self.Say(codes);
        self.Listen();
    });
    holder.Say("log in");
    ASSERT_EQ(holder.Listen(), "0 0");
    const int32_t writer = Session();
    ASSERT_EQ(PutWide(writer, 1000), 0);
    const int64_t page = PageOfRecord(1000);
    FlipBit(page + 100);
    int32_t id = 2000;
    testing::internal::CaptureStderr();
    const int32_t reader = meeting == Meeting::Read ? Session() : 0;
    if (reader) {
        EXPECT_EQ(FindWide(reader, 1000), 10070);
    } else {
        CommitsUntilACheckpoint(writer, id);
    }
    const uint32_t frames = IndexWord(kLastFrame);
    EXPECT_EQ(qordbcli_BeginTransaction_16(writer, "T", 0, 0), 10070);

    holder.Say("write");
    EXPECT_EQ(holder.Listen(), "10070");
    later.Say("log in");
    EXPECT_EQ(later.Listen(), "10070");
    holder.Say("log in again");
    EXPECT_EQ(holder.Listen(), "10070");
    EXPECT_EQ(IndexWord(kLastFrame), frames);  // nobody committed
    EXPECT_NE(qortest::ReadFile(said).find(
                  "qordbcli: " + file_ + ": frame " + std::to_string(FrameOfPage(page)) +
                  " of the write-ahead log " + log_ + " fails its checksum"),
              std::string::npos)
        << qortest::ReadFile(said);
    qordbcli_FreeDbHandler_4(writer);
    qordbcli_FreeDbHandler_4(reader);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, kService), 10070);
    testing::internal::GetCapturedStderr();
}

TEST_F(LiveLog, AfterACheckpointMetTheFrameNoLaterLoginOrBeginIsToldZero) {
    LaterProcessesAreRefused(Meeting::Checkpoint);
}

TEST_F(LiveLog, AfterAReadMetTheFrameNoLaterLoginOrBeginIsToldZero) {
    LaterProcessesAreRefused(Meeting::Read);
}

// The refusal is the file's: a file moved into the service's place while a
// session of the damaged one is open is served, and that session stays
// refused.
TEST_F(LiveLog, AFileMovedIntoTheServicesPlaceIsServed) {
    const std::string backup = qortest::ReadFile(file_);
    const int32_t writer = Session();
    ASSERT_EQ(PutWide(writer, 1000), 0);
    FlipBit(PageOfRecord(1000) + 100);
    int32_t id = 2000;
    CommitsUntilACheckpoint(writer, id);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qordbcli_BeginTransaction_16(writer, "T", 0, 0), 10070);
    const std::string moved = service_.Home() + "srv.srv/moved.qdb";
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::rename(file_ + suffix, moved + suffix);
    }
    qortest::WriteFile(file_, backup);
    int32_t conn = 0;
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn), 0);
    Open(conn, wideDb_, "WIDE");
    EXPECT_EQ(PutWide(conn, 3000), 0);
    qordbcli_FreeDbHandler_4(conn);
    EXPECT_EQ(qordbcli_BeginTransaction_16(writer, "T", 0, 0), 10070);
    qordbcli_FreeDbHandler_4(writer);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, "MOVED"), 10070);  // its own look
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(service_.Rows("SELECT count(*) FROM \"WIDE.WIDE\""), qortest::Lines{"51"});
}

// An account that may only read the service (it takes no lock and writes
// nothing, not even the log's index) meets the frame in a read: that read
// fails, and its process refuses its next login. The account that writes
// read nothing of the frame and goes on.
TEST_F(LiveLog, AnAccountThatMayOnlyReadMeetsTheFrameInARead) {
    if (!OtherAccount::Possible()) {
        GTEST_SKIP() << "only root may run code as another account";
    }
    for (const std::string& dir : {service_.Home(), service_.Home() + "srv.srv"}) {
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    }
    OtherAccount reader([&](OtherAccount& self) {
        self.Await();
        int32_t conn = 0;
        std::string codes =
            std::to_string(service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn));
        codes += " " + std::to_string(qordbcli_OpenDbExA_16(conn, wideDb_, "WIDE", 0));
        const int32_t table = wide_.TableId("WIDE");
        codes += " " + std::to_string(qordbcli_DefineKey_16(conn, wideDb_, table,
                                                            wide_.FieldId("WIDE", "ID")));
        Rec w(wide_, "WIDE");
        w.Int("ID", 1000);
        codes += " " + std::to_string(qordbcli_FindRec_20(conn, wideDb_, table, w.Len(), w.Ptr()));
        codes += " " + std::to_string(service_.TryLogin("ADMIN", "SECRET", kServer, kService));
        self.Tell(codes);
    });
    const int32_t writer = Session();
    ASSERT_EQ(PutWide(writer, 1000), 0);
    const int64_t page = PageOfRecord(1000);
    FlipBit(page + 100);
    int32_t count = 0;  // a read transaction: the reader's snapshot may end where this one does
    ASSERT_EQ(qordbcli_GetCount_16(writer, dbId_, image_.TableId("ITEMS"), &count), 0);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_EQ(chmod((file_ + suffix).c_str(), 0644), 0);
    }
    reader.Go();
    EXPECT_EQ(reader.Hear(), "0 0 0 10070 10070");
    const std::string said = reader.Join();
    const std::string cause = file_ + ": frame " + std::to_string(FrameOfPage(page)) +
                              " of the write-ahead log " + log_ + " fails its checksum";
    EXPECT_NE(said.find("qordbcli: " + cause +
                        "; the service is refused while its write-ahead log holds that frame\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(PutWide(writer, 1001), 0);
    qordbcli_FreeDbHandler_4(writer);
}

// A read of the frame that fails once, during SQLite's checkpoint after a
// commit, and passes when read again: that checkpoint stops, nothing is
// refused, and the next checkpoint copies the whole log.
TEST_F(LiveLog, AReadThatFailsOnceDuringACheckpointRefusesNothing) {
    const int32_t writer = Session();
    ASSERT_EQ(PutWide(writer, 1000), 0);
    const int64_t page = PageOfRecord(1000);
    DiskFaults faults;
    faults.FailReads(log_, page, page + 4096, EIO, 1);
    int32_t id = 2000;
    testing::internal::CaptureStderr();
    CommitsUntilACheckpoint(writer, id);
    EXPECT_EQ(faults.Failed(), 1);
    EXPECT_LT(IndexWord(kCopied), IndexWord(kAttempted));  // that checkpoint stopped
    const uint32_t frames = IndexWord(kLastFrame);
    EXPECT_EQ(Commit(writer, id), 0);
    // The next one copied it all: the log started anew, which SQLite does
    // only once every frame is in the file.
    EXPECT_EQ(IndexWord(kCopied), IndexWord(kAttempted));
    EXPECT_LT(IndexWord(kLastFrame), frames);
    int32_t conn = 0;
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn), 0);
    Open(conn, wideDb_, "WIDE");
    EXPECT_EQ(Commit(conn, id), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    qordbcli_FreeDbHandler_4(conn);
    qordbcli_FreeDbHandler_4(writer);
    EXPECT_EQ(service_.Rows("SELECT count(*) FROM \"WIDE.WIDE\" WHERE ID = 1000"),
              qortest::Lines{"1"});
}

// A frame met only by a read while a reader that began before the log held
// any frame keeps every checkpoint from copying anything: the log's index
// keeps no record of the meeting. The process that met it stays refused all
// the same, after its last session went too, while the log holds the frame.
TEST_F(LiveLog, TheProcessThatMetTheFrameStaysRefusedWhereTheIndexCannotShowIt) {
    Process plain([&](Process& self) {
        self.Listen();
        sqlite3* db = nullptr;
        sqlite3_open(file_.c_str(), &db);
        self.Say(sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr, nullptr,
                              nullptr));
        self.Listen();  // reading until it ends
    });
    plain.Say("read");
    ASSERT_EQ(plain.Listen(), "0");
    const int32_t writer = Session(), reader = Session();
    ASSERT_EQ(PutWide(writer, 1000), 0);
    FlipBit(PageOfRecord(1000) + 100);
    testing::internal::CaptureStderr();
    EXPECT_EQ(FindWide(reader, 1000), 10070);
    EXPECT_EQ(IndexWord(kAttempted), 0u);  // no checkpoint could set out
    qordbcli_FreeDbHandler_4(writer);
    qordbcli_FreeDbHandler_4(reader);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, kService), 10070);
    testing::internal::GetCapturedStderr();
}

// How a checkpoint stopped, with nothing damaged: one write of the service
// file failing inside it; its process killed part-way through the copy (the
// index's words as it leaves them: the frames it set out to copy, the log's
// end, above the frames copied); or no checkpoint at all before the last
// process was killed, whose log the next login recovers (recovery sets the
// same words: the log's end and 0).
enum class Stop { WriteFails, ProcessKilled, LogRecovered };

class StoppedCheckpoint : public LiveLog, public testing::WithParamInterface<Stop> {};

// After such a stop, an account that may only read logs in and reads, a
// process whose checkpoint at its login meets a full disk logs in and
// commits, saying nothing, another process logs in and commits, and the
// process that holds the service commits: nobody is refused, and every
// commit is in the file read back with plain SQLite afterwards.
TEST_P(StoppedCheckpoint, RefusesNobodyAndKeepsEveryCommit) {
    const Stop stop = GetParam();
    std::optional<OtherAccount> readOnly;
    if (OtherAccount::Possible()) {
        for (const std::string& dir : {service_.Home(), service_.Home() + "srv.srv"}) {
            ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        }
        readOnly.emplace([&](OtherAccount& self) {
            self.Await();
            int32_t conn = 0, count = 0;
            std::string codes =
                std::to_string(service_.TryLogin("ADMIN", "SECRET", kServer, kService, &conn));
            codes += " " + std::to_string(qordbcli_OpenDbExA_16(conn, dbId_, "STORE", 0));
            codes += " " + std::to_string(
                               qordbcli_GetCount_16(conn, dbId_, image_.TableId("ITEMS"), &count));
            self.Tell(codes);
        });
    }
    std::optional<Process> killed, cramped, later;
    killed.emplace([&](Process& self) {
        if (self.Listen() != "commit") {
            return;
        }
        std::string codes;
        const int32_t conn = TrySession(codes);
        for (int32_t id = 100; id < 103; ++id) {
            codes += " " + std::to_string(CommitItem(conn, id));
        }
        self.Say(codes);
        self.Listen();  // until it is killed
    });
    const std::string crampedSaid = service_.Home() + "cramped.err";
    cramped.emplace([&](Process& self) {
        self.Listen();
        std::freopen(crampedSaid.c_str(), "w", stderr);
        DiskFaults faults;
        faults.FailWrites(".qdb", ENOSPC);
        std::string codes;
        if (const int32_t conn = TrySession(codes)) {
            codes += " " + std::to_string(CommitItem(conn, 150));
        }
        std::fflush(stderr);
        self.Say(codes);
        self.Listen();
    });
    later.emplace([&](Process& self) {
        self.Listen();
        std::string codes;
        if (const int32_t conn = TrySession(codes)) {
            codes += " " + std::to_string(CommitItem(conn, 200));
        }
        self.Say(codes);
        self.Listen();
    });
    int32_t kept = 3;  // the items of the two later processes and of the holder
    int32_t holder = 0;
    if (stop == Stop::LogRecovered) {
        killed->Say("commit");
        ASSERT_EQ(killed->Listen(), "0 0 0 0 0");
        ::kill(killed->Pid(), SIGKILL);
        ::waitpid(killed->Pid(), nullptr, 0);
        kept += 3;
        holder = Session();  // recovers the log
    } else {
        holder = Session();
        int32_t id = 2000;
        if (stop == Stop::WriteFails) {
            DiskFaults faults;
            faults.FailWrites(".qdb", EIO);
            CommitsUntilACheckpoint(holder, id);
            EXPECT_EQ(faults.Failed(), 1);
        } else {
            ASSERT_EQ(Commit(holder, id), 0);
            SetIndexWord(kAttempted, IndexWord(kLastFrame));
        }
        EXPECT_LT(IndexWord(kCopied), IndexWord(kAttempted));
    }
    if (readOnly) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            ASSERT_EQ(chmod((file_ + suffix).c_str(), 0644), 0);
        }
        readOnly->Go();
        EXPECT_EQ(readOnly->Hear(), "0 0 0");
        EXPECT_EQ(readOnly->Join(), "");
    }
    cramped->Say("go");
    EXPECT_EQ(cramped->Listen(), "0 0 0");
    EXPECT_EQ(qortest::ReadFile(crampedSaid), "");
    testing::internal::CaptureStderr();
    later->Say("go");
    EXPECT_EQ(later->Listen(), "0 0 0");
    EXPECT_EQ(CommitItem(holder, 300), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    qordbcli_FreeDbHandler_4(holder);
    killed.reset();
    cramped.reset();
    later.reset();
    EXPECT_EQ(service_.Rows("SELECT count(*) FROM \"STORE.ITEMS\" WHERE ID >= 100"),
              qortest::Lines{std::to_string(kept)});
    EXPECT_EQ(service_.Rows("PRAGMA integrity_check"), qortest::Lines{"ok"});
}

std::string StopName(const testing::TestParamInfo<Stop>& info) {
    static const char* const kNames[] = {"WriteFails", "ProcessKilled", "LogRecovered"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(LiveLog, StoppedCheckpoint,
                         testing::Values(Stop::WriteFails, Stop::ProcessKilled, Stop::LogRecovered),
                         StopName);

}  // namespace
}  // namespace qordbtest

// A named transaction the storage ended: an I/O error, a page failing its
// checksum or no memory make SQLite roll the whole transaction back by
// itself, and damage met otherwise (SQLite's corruption answer, a record
// whose image disagrees with its key columns) makes the engine do so. The
// transaction is then aborted: every call that reads or writes answers the
// cause and does nothing, the commit too, which leaves it aborted; a begin
// answers 10023; the rollback answers 0 and ends it. Other connections are not
// affected.
#include <sqlite3.h>

#include <functional>
#include <vector>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

// The ThreeItems fixture, with a helper that gives each use a connection of its own with STORE
// open.
class AbortedTransaction : public ThreeItems {
  protected:
    // The open is checked with EXPECT, so a failed open is reported while the connection is still
    // returned.
    int32_t LoginAndOpen() {
        const int32_t conn = service_.Login();
        EXPECT_EQ(qordbcli_OpenDbExA_16(conn, dbId_, "STORE", 0), 0);
        return conn;
    }
};

// Every call that reads or writes the service, on a connection whose
// transaction is aborted (the handles it names were made before).
struct Handles {
    // Each closure copies these when the list is built, so the handles must be made before
    // EveryCallThatReadsOrWrites is called, as the test does.
    int32_t blob = 0, bookmark = 0, cursor = 0;
};

// One closure per exported entry point, paired with its decorated name for failure messages; each
// captures by copy, with its record and output slots held in shared_ptr so they live as long as
// the closures that share them.
std::vector<std::pair<const char*, std::function<int32_t()>>> EveryCallThatReadsOrWrites(
    const qordb::ImageBuilder& image, int32_t conn, int32_t dbId, const Handles& h) {
    const int32_t items = image.TableId("ITEMS");
    const int32_t len = image.DataLen("ITEMS");
    const int32_t key = image.FieldId("ITEMS", "ID");
    // rec is item ID 2, and upper is the same record with ID 3; they are the two bounds
    // FindBetween gets.
    auto rec = std::make_shared<Rec>(image, "ITEMS");
    rec->Int("ID", 2).Int("GRP", 5, 2).Bytes("NAME", "item");
    auto upper = std::make_shared<Rec>(*rec);
    upper->Int("ID", 3);
    // Output slots shared by every closure; their contents are never checked, only the answers.
    auto buffer = std::make_shared<void*>(nullptr);
    auto length = std::make_shared<int32_t>(0);
    auto value = std::make_shared<int32_t>(0);
    auto text = std::make_shared<char*>(nullptr);
    auto holder = std::make_shared<std::vector<char>>(64);
    // move, onRec and list adapt families of calls with one signature: move passes an output
    // pointer, onRec the record, and list also resets *length to the record length before each
    // call, whatever an earlier call left there.
    auto move = [=](auto fn) { return [=] { return fn(conn, dbId, items, len, buffer.get()); }; };
    auto onRec = [=](auto fn) { return [=] { return fn(conn, dbId, items, len, rec->Ptr()); }; };
    auto list = [=](auto fn) {
        return [=] {
            *length = len;
            return fn(conn, length.get(), rec->Ptr(), buffer.get(), dbId, items, key);
        };
    };
    // Captured by copy, so data + 4 in _NewBlob@16 points just past the four bytes of each
    // closure's own copy.
    const char data[] = "blob";
    return {
        {"_FirstRec@20", move(qordbcli_FirstRec_20)},
        {"_LastRec@20", move(qordbcli_LastRec_20)},
        {"_NextRec@20", move(qordbcli_NextRec_20)},
        {"_PrevRec@20", move(qordbcli_PrevRec_20)},
        {"_ReadCurrentRec@20", move(qordbcli_ReadCurrentRec_20)},
        {"_FindRec@20", onRec(qordbcli_FindRec_20)},
        {"_FindRecNext@20", onRec(qordbcli_FindRecNext_20)},
        {"_FindRecPrev@20", onRec(qordbcli_FindRecPrev_20)},
        {"_NewRec@20", onRec(qordbcli_NewRec_20)},
        {"_ModRec@20", onRec(qordbcli_ModRec_20)},
        {"_DelRec@20", onRec(qordbcli_DelRec_20)},
        {"_DefineKey@16", [=] { return qordbcli_DefineKey_16(conn, dbId, items, key); }},
        {"_GetCount@16", [=] { return qordbcli_GetCount_16(conn, dbId, items, value.get()); }},
        {"_GetAllRec@20",
         [=] {
             *length = len;
             return qordbcli_GetAllRec_20(conn, dbId, items, length.get(), buffer.get());
         }},
        {"_FindList@28", list(qordbcli_FindList_28)},
        {"_FindGreater@28", list(qordbcli_FindGreater_28)},
        {"_FindLess@28", list(qordbcli_FindLess_28)},
        {"_FindListOr@28", list(qordbcli_FindListOr_28)},
        {"_FindBetween@32",
         [=] {
             return qordbcli_FindBetween_32(conn, dbId, items, rec->Data(), upper->Data(),
                                            buffer.get(), key, length.get());
         }},
        {"_TruncateFile@12", [=] { return qordbcli_TruncateFile_12(conn, dbId, items); }},
        {"_LockRecord@16", [=] { return qordbcli_LockRecord_16(conn, dbId, items, 1); }},
        {"_UnlockRecord@16", [=] { return qordbcli_UnlockRecord_16(conn, dbId, items, 1); }},
        {"_WhoMadeLock@20",
         [=] { return qordbcli_WhoMadeLock_20(conn, dbId, items, 1, holder->data()); }},
        {"_LockRecords@12", [=] { return qordbcli_LockRecords_12(conn, 0, nullptr); }},
        {"_CursorCreate@20",
         [=] { return qordbcli_CursorCreate_20(conn, dbId, items, key, value.get()); }},
        {"_CursorOperation@20",
         [=] { return qordbcli_CursorOperation_20(conn, h.cursor, 1, len, rec->Data()); }},
        {"_BookmarkCreate@16",
         [=] { return qordbcli_BookmarkCreate_16(conn, dbId, items, value.get()); }},
        {"_BookmarkOperation@12",
         [=] { return qordbcli_BookmarkOperation_12(conn, h.bookmark, 1); }},
        {"_GetNextId@12", [=] { return qordbcli_GetNextId_12(conn, "SEQ", value.get()); }},
        {"_NewBlob@16", [=] { return qordbcli_NewBlob_16(conn, value.get(), data + 4, data); }},
        {"_FindBlob@16",
         [=] { return qordbcli_FindBlob_16(conn, h.blob, length.get(), buffer.get()); }},
        {"_DelBlob@8", [=] { return qordbcli_DelBlob_8(conn, h.blob); }},
        {"_GetServerParam@12",
         [=] { return qordbcli_GetServerParam_12(conn, "volumeid", text.get()); }},
        {"_SetServerParam@12", [=] { return qordbcli_SetServerParam_12(conn, "debuglog", "3"); }},
        {"_OpenDbExA@16", [=] { return qordbcli_OpenDbExA_16(conn, 19, "SYSDB", 0); }},
        {"_GetDbDescription@16",
         [=] { return qordbcli_GetDbDescription_16(conn, dbId, buffer.get(), length.get()); }},
        {"_GetServiceNames@16",
         [=] { return qordbcli_GetServiceNames_16(conn, text.get(), length.get(), value.get()); }},
        {"_OpenExtPackage@8", [=] { return qordbcli_OpenExtPackage_8(conn, "ZkProcess"); }},
        {"_CallExtFnc@24",
         [=] {
             return qordbcli_CallExtFnc_24(conn, "ZkProcess", "xd16", nullptr, buffer.get(),
                                           length.get());
         }},
        {"_SetCode@12", [=] { return qordbcli_SetCode_12(conn, 4, "CODE"); }},
        {"_SqlOperation@12",
         [=] { return qordbcli_SqlOperation_12(conn, "SELECT * FROM STORE.ITEMS ;", 71); }},
        {"_CreateTablespace@8", [=] { return qordbcli_CreateTablespace_8(conn, "NEWDB"); }},
        {"_ArchiveDb@4", [=] { return qordbcli_ArchiveDb_4(conn); }},
        {"_RestoreArchive@8", [=] { return qordbcli_RestoreArchive_8(conn, 0); }},
        {"_Reindex@4", [=] { return qordbcli_Reindex_4(conn); }},
        {"_Reindex@8", [=] { return qordbcli_Reindex_8(conn, items); }},
        {"_DropDatabase@8", [=] { return qordbcli_DropDatabase_8(conn, "OTHER"); }},
    };
}

// For each cause, a fresh connection begins T, makes handles and then meets the cause; after that,
// every call, commit and begin is checked, as is the other connection, and a rollback must make
// the connection usable again.
TEST_F(AbortedTransaction, EveryCallAnswersTheCauseUntilTheRollback) {
    const int32_t items = image_.TableId("ITEMS");
    const int32_t len = image_.DataLen("ITEMS");
    const int32_t other = LoginAndOpen();
    // Each row pairs the SQLite code injected into the next file read with the engine code
    // expected; SQLITE_IOERR_READ, for example, gives 10057, while a checksum failure and
    // corruption both give 10070.
    const struct Cause {
        const char* what;
        int injected;   // what the read below SQLite answers (0: none)
        int32_t cause;  // what the calls answer then
    } causes[] = {
        {"an I/O error", SQLITE_IOERR_READ, 10057},
        {"a page failing its checksum", SQLITE_IOERR_DATA, 10070},
        {"no memory", SQLITE_NOMEM, 10016},
        {"SQLite's corruption answer", SQLITE_CORRUPT, 10070},  // SQLite keeps its transaction
        {"a record whose image disagrees with its key column", 0, 10070},
    };
    // New items start at ID 10, clear of the three rows the fixture holds, which is what kept
    // starts with.
    int32_t id = 10, count = 0, value = 0;
    std::vector<std::string> kept = {"1", "2", "3"};
    for (const Cause& c : causes) {
        const int32_t conn = LoginAndOpen();  // a session of its own: nothing read yet
        Handles h;
        const char data[] = "blob";
        // Made before the transaction, so it survives the rollback; the last check counts one such
        // blob per cause.
        ASSERT_EQ(qordbcli_NewBlob_16(conn, &h.blob, data + 4, data), 0);
        // A failure before the transaction begins is not its cause.
        ASSERT_EQ(qordb_admin_fail_file_io(0, 1, SQLITE_IOERR_READ), 0);
        // Whatever the failure writes to stderr is captured and dropped; this GetNextId fails
        // before any transaction, and the begin below must still succeed.
        testing::internal::CaptureStderr();
        EXPECT_EQ(qordbcli_GetNextId_12(conn, "SEQ", &value), 10057) << c.what;
        testing::internal::GetCapturedStderr();

        // With nothing to inject, the stored image of rid 2 gets a zero byte appended, so it no
        // longer matches its key column; it is put back after the rollback.
        if (!c.injected) {
            Damage("UPDATE " + table_ + " SET img = img || x'00' WHERE rid = 2");
        }
        // Inside T: one new record, a read, a bookmark and a cursor, so the handles the calls
        // below name exist before the abort.
        ASSERT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0);
        Rec first = Item(id++);
        ASSERT_EQ(qordbcli_NewRec_20(conn, dbId_, items, len, first.Ptr()), 0);
        void* block = nullptr;
        ASSERT_EQ(qordbcli_FirstRec_20(conn, dbId_, items, len, &block), 0);
        qordbcli_FreePtr_4(block);
        ASSERT_EQ(qordbcli_BookmarkCreate_16(conn, dbId_, items, &h.bookmark), 0);
        ASSERT_EQ(qordbcli_CursorCreate_20(conn, dbId_, items, -1, &h.cursor), 0);
        testing::internal::CaptureStderr();
        if (c.injected) {
            ASSERT_EQ(qordb_admin_fail_file_io(0, 1, c.injected), 0);
            EXPECT_EQ(qordbcli_GetNextId_12(conn, "SEQ", &value), c.cause)  // reads pages anew
                << c.what;
        } else {
            Rec two = Item(2);
            // With ID as the key, FindRec of item 2 reads the damaged image and answers 10070,
            // which aborts T.
            EXPECT_EQ(qordbcli_DefineKey_16(conn, dbId_, items, image_.FieldId("ITEMS", "ID")), 0);
            EXPECT_EQ(qordbcli_FindRec_20(conn, dbId_, items, len, two.Ptr()), c.cause);
        }
        testing::internal::GetCapturedStderr();

        // Built now, after h is filled, since each closure copies the handles.
        for (const auto& [name, call] : EveryCallThatReadsOrWrites(image_, conn, dbId_, h)) {
            EXPECT_EQ(call(), c.cause) << name << " after " << c.what;
        }
        EXPECT_EQ(qordbcli_EndTransaction_8(conn, 1), c.cause) << c.what;  // commits nothing
        EXPECT_EQ(qordbcli_EndTransaction_8(conn, 1), c.cause) << c.what;  // still aborted
        // A begin is refused with 10023 while the aborted T stands.
        EXPECT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 10023) << c.what;
        Rec others = Item(id++);
        // The other connection inserts and counts normally while conn's transaction is aborted.
        EXPECT_EQ(qordbcli_NewRec_20(other, dbId_, items, len, others.Ptr()), 0) << c.what;
        EXPECT_EQ(qordbcli_GetCount_16(other, dbId_, items, &count), 0) << c.what;
        // The rollback answers 0 and ends T; a new T then inserts and commits as usual.
        EXPECT_EQ(qordbcli_EndTransaction_8(conn, 0), 0) << c.what;
        EXPECT_EQ(qordbcli_BeginTransaction_16(conn, "T", 0, 0), 0) << c.what;
        Rec after = Item(id++);
        EXPECT_EQ(qordbcli_NewRec_20(conn, dbId_, items, len, after.Ptr()), 0) << c.what;
        EXPECT_EQ(qordbcli_EndTransaction_8(conn, 1), 0) << c.what;
        // Each cause's connection is freed here; the other connection stays for all causes.
        qordbcli_FreeDbHandler_4(conn);
        if (!c.injected) {
            // Writes back the image of item 2 as hex, undoing the appended byte.
            Damage("UPDATE " + table_ + " SET img = x'" + Hex(Item(2).Raw()) + "' WHERE rid = 2");
        }
        // Only the other connection's item and the one after the rollback stay, not the aborted
        // T's first item: for the first cause IDs 10, 11 and 12 are used, kept gains 11 and 12,
        // and id is left at 13.
        kept.push_back(std::to_string(id - 2));
        kept.push_back(std::to_string(id - 1));
    }
    qordbcli_FreeDbHandler_4(other);
    // The other connection's records and those of the transactions after the
    // rollbacks, read with plain SQLite; no sequence drawn inside the aborted
    // transactions; only the blobs made before them.
    EXPECT_EQ(service_.Rows("SELECT ID FROM \"STORE.ITEMS\""), kept);
    // SEQ was never made: each GetNextId either failed before T or answered the cause inside it.
    EXPECT_EQ(service_.Rows("SELECT SEQ_NAME FROM \"SYSDB.SEQUENCIES\" WHERE SEQ_NAME = 'SEQ'"),
              qortest::Lines{});
    // Five causes give five blobs, each made before its transaction.
    EXPECT_EQ(service_.Rows("SELECT count(*) FROM _si_blob"),
              qortest::Lines{std::to_string(std::size(causes))});
}

}  // namespace
}  // namespace qordbtest

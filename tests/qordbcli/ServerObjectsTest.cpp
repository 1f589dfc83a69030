// Record locks, blobs, bookmarks and cursors through the exports: the answers
// the client classes do not reach on their own.
#include "EngineFixture.h"

namespace qordbtest {
namespace {

class ServerObjects : public Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        // ID is marked unique, so later lookups by ID each find a single record, and the NAME
        // field is 12 bytes long. SetUp then stores records 1, 2 and 3, so every test starts with
        // three records in ITEMS.
        image_.Table("ITEMS").Field("ID", 'l', 0, 'u').Field("NAME", 'c', 12);
        dbId_ = service_.AddDatabase("STORE", image_);
        items_ = image_.TableId("ITEMS");
        len_ = image_.DataLen("ITEMS");
        conn_ = Connect();
        for (int32_t id : {1, 2, 3}) {
            Rec r(image_, "ITEMS");
            r.Int("ID", id);
            ASSERT_EQ(qordbcli_NewRec_20(conn_, dbId_, items_, len_, r.Ptr()), 0);
        }
    }
    // Each call logs in again and opens STORE on the new connection, so two calls give two
    // separate holders of locks, bookmarks and cursors.
    int32_t Connect() {
        int32_t conn = service_.Login();
        Open(conn, dbId_, "STORE");
        return conn;
    }
    // Makes the record with the ID current on the connection.
    void GoTo(int32_t conn, int32_t id) {
        // DefineKey selects the ID field for the FindRec that follows, which leaves the matching
        // record current on that connection.
        ASSERT_EQ(qordbcli_DefineKey_16(conn, dbId_, items_, image_.FieldId("ITEMS", "ID")), 0);
        Rec r(image_, "ITEMS");
        r.Int("ID", id);
        ASSERT_EQ(qordbcli_FindRec_20(conn, dbId_, items_, len_, r.Ptr()), 0);
    }
    // Deletes by the unique key.
    int32_t Delete(int32_t conn, int32_t id) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. The result code is returned so that callers can expect a refusal such as
        // 10024.
        EXPECT_EQ(qordbcli_DefineKey_16(conn, dbId_, items_, image_.FieldId("ITEMS", "ID")), 0);
        Rec r(image_, "ITEMS");
        r.Int("ID", id);
        return qordbcli_DelRec_20(conn, dbId_, items_, len_, r.Ptr());
    }

    qordb::ImageBuilder image_;
    int32_t dbId_ = 0, items_ = 0, len_ = 0, conn_ = 0;
};

TEST_F(ServerObjects, LocksBelongToTheirHolderAndItsRecord) {
    char holder[32];
    // A record lock needs a current record; this connection has found none yet, so the call
    // answers 10002.
    EXPECT_EQ(qordbcli_LockRecord_16(conn_, dbId_, items_, 1), 10002);  // no current record
    GoTo(conn_, 2);
    // Before any lock is taken, asking who holds one also answers 10002.
    EXPECT_EQ(qordbcli_WhoMadeLock_20(conn_, dbId_, items_, 1, holder), 10002);
    EXPECT_EQ(qordbcli_LockRecord_16(conn_, dbId_, items_, 1), 0);
    EXPECT_EQ(qordbcli_WhoMadeLock_20(conn_, dbId_, items_, 1, holder), 0);
    EXPECT_STREQ(holder, "ADMIN");
    const int32_t other = Connect();
    // While conn_ holds the lock on record 2, another connection can neither delete that record
    // nor truncate the table; both answer 10024.
    EXPECT_EQ(Delete(other, 2), 10024);
    EXPECT_EQ(qordbcli_TruncateFile_12(other, dbId_, items_), 10024);
    EXPECT_EQ(qordbcli_LockRecord_16(conn_, dbId_, -1, 1), 10012);
    // The lock list: one 28-byte record per lock.
    int32_t length = 0;
    void* list = nullptr;
    ASSERT_EQ(qordbcli_GetRecLocks_12(other, &length, &list), 0);
    ASSERT_EQ(length, 28);
    LockListEntry entry;
    std::memcpy(&entry, list, sizeof entry);
    qordbcli_FreePtr_4(list);
    EXPECT_EQ(entry.tableId, items_);
    EXPECT_EQ(entry.holderConn, conn_);
    EXPECT_EQ(entry.mode, 1);
    // Deleting the record drops its lock; a released connection drops all of its own.
    EXPECT_EQ(Delete(conn_, 2), 0);
    ASSERT_EQ(qordbcli_GetRecLocks_12(other, &length, &list), 0);
    EXPECT_EQ(length, 0);
    // Even an empty lock list comes back as a non-null block, so it is still released with
    // FreePtr.
    EXPECT_NE(list, nullptr);
    qordbcli_FreePtr_4(list);
    GoTo(conn_, 3);
    EXPECT_EQ(qordbcli_LockRecord_16(conn_, dbId_, items_, 1), 0);
    // Releasing conn_ also drops its lock on record 3, which is why the other connection's delete
    // then succeeds.
    qordbcli_FreeDbHandler_4(conn_);
    EXPECT_EQ(Delete(other, 3), 0);
}

TEST_F(ServerObjects, TableLocksAllOrNone) {
    const int32_t other = Connect();
    const TableLockEntry items{dbId_, items_, 'x'};
    const TableLockEntry unknown{dbId_, 99999, 'x'};
    const TableLockEntry both[] = {items, unknown};
    // Zero bytes with a null list is accepted and locks nothing.
    EXPECT_EQ(qordbcli_LockRecords_12(conn_, 0, nullptr), 0);
    // A length of 10 bytes, rather than a whole entry, is refused with 10036.
    EXPECT_EQ(qordbcli_LockRecords_12(conn_, 10, &items), 10036);
    // One unknown table in the list fails the whole call with 10012, and the known table is left
    // unlocked too.
    EXPECT_EQ(qordbcli_LockRecords_12(conn_, sizeof both, both), 10012);
    EXPECT_EQ(Delete(other, 1), 0);  // nothing was locked
    // Taken outside a transaction: held until the connection goes.
    ASSERT_EQ(qordbcli_LockRecords_12(conn_, sizeof items, &items), 0);
    // While conn_ holds the table lock, other connections get 10041 for the table lock and 10024
    // for record changes, inserts and record locks. The holder can still insert.
    EXPECT_EQ(qordbcli_LockRecords_12(other, sizeof items, &items), 10041);
    EXPECT_EQ(Delete(other, 2), 10024);
    Rec fresh(image_, "ITEMS");
    fresh.Int("ID", 4);
    EXPECT_EQ(qordbcli_NewRec_20(other, dbId_, items_, len_, fresh.Ptr()), 10024);
    EXPECT_EQ(qordbcli_NewRec_20(conn_, dbId_, items_, len_, fresh.Ptr()), 0);  // the holder may
    GoTo(other, 3);
    EXPECT_EQ(qordbcli_LockRecord_16(other, dbId_, items_, 1), 10024);
    qordbcli_FreeDbHandler_4(conn_);
    // Once conn_ is released its table lock is gone, so the record lock succeeds.
    EXPECT_EQ(qordbcli_LockRecord_16(other, dbId_, items_, 1), 0);
    // A table with a record locked elsewhere cannot be locked; taken inside a
    // transaction, the lock ends with it.
    const int32_t third = Connect();
    ASSERT_EQ(qordbcli_BeginTransaction_16(third, "T", 0, 0), 0);
    // Record 3 is locked by other, so third cannot lock the table until other unlocks it.
    EXPECT_EQ(qordbcli_LockRecords_12(third, sizeof items, &items), 10041);
    ASSERT_EQ(qordbcli_UnlockRecord_16(other, dbId_, items_, 1), 0);
    ASSERT_EQ(qordbcli_LockRecords_12(third, sizeof items, &items), 0);
    EXPECT_EQ(qordbcli_LockRecords_12(other, sizeof items, &items), 10041);
    // Ending third's transaction ends the table lock it took inside it, so other can lock the
    // table again.
    ASSERT_EQ(qordbcli_EndTransaction_8(third, 1), 0);
    EXPECT_EQ(qordbcli_LockRecords_12(other, sizeof items, &items), 0);
}

TEST_F(ServerObjects, Blobs) {
    int32_t id = 0;
    const char data[] = "bytes";
    // The byte range is passed end first, then start: data + 5 and data cover "bytes". Given in
    // the other order the call is refused with 10050.
    ASSERT_EQ(qordbcli_NewBlob_16(conn_, &id, data + 5, data), 0);
    int32_t empty = 0;
    // Null for both ends stores an empty blob. Its id is greater than the first blob's id.
    ASSERT_EQ(qordbcli_NewBlob_16(conn_, &empty, nullptr, nullptr), 0);
    EXPECT_GT(empty, id);
    EXPECT_EQ(qordbcli_NewBlob_16(conn_, &empty, data, data + 5), 10050);
    int32_t length = 0;
    void* out = nullptr;
    ASSERT_EQ(qordbcli_FindBlob_16(conn_, id, &length, &out), 0);
    // FindBlob hands back its own copy of the bytes with their length, and the caller must free it
    // with FreePtr.
    EXPECT_EQ(std::string(static_cast<char*>(out), length), "bytes");
    qordbcli_FreePtr_4(out);
    ASSERT_EQ(qordbcli_FindBlob_16(conn_, empty, &length, &out), 0);
    EXPECT_EQ(length, 0);
    qordbcli_FreePtr_4(out);
    EXPECT_EQ(qordbcli_DelBlob_8(conn_, id), 0);
    EXPECT_EQ(qordbcli_DelBlob_8(conn_, id), 10002);
    EXPECT_EQ(qordbcli_FindBlob_16(conn_, id, &length, &out), 10002);
    // A failed lookup sets out to null, so there is nothing to free.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(qordbcli_FindBlob_16(conn_, 0, &length, &out), 10002);
    // Blobs follow the connection's transaction.
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 0);
    int32_t rolledBack = 0;
    ASSERT_EQ(qordbcli_NewBlob_16(conn_, &rolledBack, data + 5, data), 0);
    ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 0), 0);
    // Ending the transaction with 0 discards the blob made inside it, so its id no longer finds
    // anything.
    EXPECT_EQ(qordbcli_FindBlob_16(conn_, rolledBack, &length, &out), 10002);
}

TEST_F(ServerObjects, BookmarksAndCursorsOfTheirConnection) {
    int32_t mark = 0;
    // The bookmark is made before any record is current, so using it answers 10002.
    ASSERT_EQ(qordbcli_BookmarkCreate_16(conn_, dbId_, items_, &mark), 0);
    EXPECT_EQ(qordbcli_BookmarkOperation_12(conn_, mark, 1),
              10002);  // made without a current record
    const int32_t other = Connect();
    // Bookmarks and cursors are refused with 10060 on any connection other than the one that made
    // them.
    EXPECT_EQ(qordbcli_BookmarkOperation_12(other, mark, 0), 10060);
    EXPECT_EQ(qordbcli_BookmarkDrop_8(other, mark), 10060);
    EXPECT_EQ(qordbcli_BookmarkDrop_8(conn_, mark), 0);
    int32_t cursor = 0;
    ASSERT_EQ(qordbcli_CursorCreate_20(conn_, dbId_, items_, -1, &cursor), 0);
    Rec r(image_, "ITEMS");
    // Operation 3 fills r with record ID 3. Operation 2 from there finds nothing (10002), and
    // operation 1 then gives ID 2.
    EXPECT_EQ(qordbcli_CursorOperation_20(conn_, cursor, 3, len_, r.Data()), 0);
    EXPECT_EQ(r.GetInt("ID"), 3);
    EXPECT_EQ(qordbcli_CursorOperation_20(conn_, cursor, 2, len_, r.Data()), 10002);
    EXPECT_EQ(qordbcli_CursorOperation_20(conn_, cursor, 1, len_, r.Data()), 0);
    EXPECT_EQ(r.GetInt("ID"), 2);
    EXPECT_EQ(qordbcli_CursorOperation_20(conn_, cursor, 9, len_, r.Data()), 10029);
    // A buffer length one byte off the record length is refused with 10036.
    EXPECT_EQ(qordbcli_CursorOperation_20(conn_, cursor, 0, len_ + 1, r.Data()), 10036);
    EXPECT_EQ(qordbcli_CursorOperation_20(other, cursor, 0, len_, r.Data()), 10060);
    EXPECT_EQ(qordbcli_CursorCreate_20(conn_, dbId_, items_, 99, &cursor), 10013);
    EXPECT_EQ(qordbcli_CursorDrop_8(conn_, cursor), 0);
}

}  // namespace
}  // namespace qordbtest

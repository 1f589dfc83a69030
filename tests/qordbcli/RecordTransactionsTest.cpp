// Transactions, isolation between connections, record numbers and the undoing
// of a failed call, through the exports.
#include <sqlite3.h>

#include <regex>
#include <string>
#include <vector>

#include "RecordsFixture.h"

namespace qordbtest {
namespace {

class RecordTransactions : public Records {};

TEST_F(RecordTransactions, TransactionOverTwoDatabases) {
    qordb::ImageBuilder other;
    other.Table("T").Field("ID", 'l', 0, 'u');
    int32_t second = service_.AddDatabase("WORK", other);
    Open(conn_, second, "WORK");
    Rec rec(other, "T");
    rec.Int("ID", 1);
    int32_t t = other.TableId("T");
    auto countOther = [&] {
        int32_t n = -1;
        EXPECT_EQ(qordbcli_GetCount_16(conn_, second, t, &n), 0);
        return n;
    };
    for (uint8_t commit : {0, 1}) {
        SCOPED_TRACE(commit ? "commit" : "roll back");
        ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "Tomrek", 0, 0), 0);
        EXPECT_EQ(qordbcli_BeginTransaction_16(conn_, "OTHER", 0, 0), 10023);
        ASSERT_EQ(Insert(conn_, 1, 1, "a"), 0);
        ASSERT_EQ(qordbcli_NewRec_20(conn_, second, t, rec.Len(), rec.Ptr()), 0);
        EXPECT_EQ(Insert(conn_, 1, 1, "dup"), 10005);  // undoes only itself
        ASSERT_EQ(qordbcli_EndTransaction_8(conn_, commit), 0);
        EXPECT_EQ(Count(conn_, items_), commit);
        EXPECT_EQ(countOther(), commit);
    }
    EXPECT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);  // none open
}

TEST_F(RecordTransactions, ConnectionsAreIsolated) {
    int32_t other = Connect();
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "A", 0, 0), 0);
    ASSERT_EQ(Insert(conn_, 1, 1, "a"), 0);
    EXPECT_EQ(Count(conn_, items_), 1);
    EXPECT_EQ(Count(other, items_), 0);
    EXPECT_EQ(Move(qordbcli_FirstRec_20, other), -10002);
    ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
    EXPECT_EQ(Move(qordbcli_FirstRec_20, other), 1);
    // Positions and keys belong to each connection.
    ASSERT_EQ(Insert(conn_, 2, 1, "b"), 0);
    EXPECT_EQ(Move(qordbcli_LastRec_20), 2);
    EXPECT_EQ(Move(qordbcli_ReadCurrentRec_20, other), 1);
}

TEST_F(RecordTransactions, MovesContinueFromARecordAnotherConnectionDeleted) {
    for (int id : {1, 2, 3}) {
        ASSERT_EQ(Insert(conn_, id, 5, "n"), 0);
    }
    int32_t other = Connect();
    Key("ID");
    EXPECT_EQ(Move(qordbcli_FirstRec_20), 1);
    EXPECT_EQ(Move(qordbcli_NextRec_20), 2);
    Rec two = Item(2, 5, "n");
    ASSERT_EQ(qordbcli_DefineKey_16(other, dbId_, items_, image_.FieldId("ITEMS", "ID")), 0);
    ASSERT_EQ(qordbcli_DelRec_20(other, dbId_, items_, len_, two.Ptr()), 0);
    EXPECT_EQ(Move(qordbcli_ReadCurrentRec_20), -10002);
    EXPECT_EQ(Move(qordbcli_NextRec_20), 3);
    EXPECT_EQ(Move(qordbcli_NextRec_20), -10002);
    EXPECT_EQ(Move(qordbcli_PrevRec_20), 1);
}

// A walk continued call after call, inside a transaction and outside one,
// through writes of its own connection: what each next move reaches follows
// every change made before it.
TEST_F(RecordTransactions, WalksFollowTheWritesMadeBetweenTheirSteps) {
    for (bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "inside a transaction" : "outside a transaction");
        ASSERT_EQ(qordbcli_TruncateFile_12(conn_, dbId_, items_), 0);
        for (auto [id, grp] : {std::pair{10, 1}, {20, 1}, {30, 2}, {40, 2}, {50, 3}}) {
            ASSERT_EQ(Insert(conn_, id, grp, "n"), 0);
        }
        if (inTransaction) {
            ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "WALK", 0, 0), 0);
        }
        Key("ID");
        EXPECT_EQ(Move(qordbcli_FirstRec_20), 10);
        EXPECT_EQ(Move(qordbcli_NextRec_20), 20);
        ASSERT_EQ(Insert(conn_, 25, 1, "new"), 0);  // after the position: reached
        ASSERT_EQ(Insert(conn_, 5, 1, "new"), 0);   // before it: not
        EXPECT_EQ(Move(qordbcli_NextRec_20), 25);
        Rec thirty = Item(30, 2, "n");
        ASSERT_EQ(qordbcli_DelRec_20(conn_, dbId_, items_, len_, thirty.Ptr()), 0);
        EXPECT_EQ(Move(qordbcli_NextRec_20), 40);  // the deleted next record is passed over
        Key("GRP");                                // 10 20 25 5 (ties in insertion order), 40, 50
        EXPECT_EQ(Move(qordbcli_PrevRec_20), 5);   // from 40 in the order of the new key
        EXPECT_EQ(Move(qordbcli_PrevRec_20), 25);
        EXPECT_EQ(Move(qordbcli_PrevRec_20), 20);
        Key("");  // without a key the current record changes: its gap stays the position
        Rec twenty = Item(20, 1, "n");
        ASSERT_EQ(qordbcli_DelRec_20(conn_, dbId_, items_, len_, twenty.Ptr()), 0);
        Key("GRP");
        EXPECT_EQ(Move(qordbcli_NextRec_20), 25);  // ties continue in insertion order
        Rec moved = Item(45, 2, "n");  // without a key: the current record (25) becomes 45
        ASSERT_EQ(qordbcli_DefineKey_16(conn_, dbId_, items_, -1), 0);
        ASSERT_EQ(qordbcli_ModRec_20(conn_, dbId_, items_, len_, moved.Ptr()), 0);
        Key("ID");
        EXPECT_EQ(Move(qordbcli_NextRec_20), 50);  // continues from its new key value
        EXPECT_EQ(Move(qordbcli_NextRec_20), -10002);
        EXPECT_EQ(Move(qordbcli_PrevRec_20), 45);
        if (inTransaction) {
            ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
        }
        EXPECT_EQ(Move(qordbcli_PrevRec_20), 40);  // across the end of the transaction
    }
}

// A position kept between calls outside a transaction holds no snapshot: the
// next call sees what another connection committed meanwhile.
TEST_F(RecordTransactions, EachCallOutsideATransactionSeesOthersCommits) {
    for (int id : {1, 2, 3}) {
        ASSERT_EQ(Insert(conn_, id, 5, "n"), 0);
    }
    int32_t other = Connect();
    Key("ID");
    EXPECT_EQ(Move(qordbcli_FirstRec_20), 1);
    ASSERT_EQ(qordbcli_BeginTransaction_16(other, "B", 0, 0), 0);
    ASSERT_EQ(Insert(other, 101, 5, "late"), 0);
    Rec two = Item(2, 5, "n");
    ASSERT_EQ(qordbcli_DefineKey_16(other, dbId_, items_, image_.FieldId("ITEMS", "ID")), 0);
    ASSERT_EQ(qordbcli_DelRec_20(other, dbId_, items_, len_, two.Ptr()), 0);
    EXPECT_EQ(Count(conn_, items_), 3);  // not committed yet
    ASSERT_EQ(qordbcli_EndTransaction_8(other, 1), 0);
    EXPECT_EQ(Move(qordbcli_NextRec_20), 3);  // 2 is gone
    EXPECT_EQ(Move(qordbcli_NextRec_20), 101);
    EXPECT_EQ(Count(conn_, items_), 3);
    // The other connection writes while this one keeps its position.
    Rec three = Item(3, 5, "three");
    ASSERT_EQ(qordbcli_ModRec_20(other, dbId_, items_, len_, three.Ptr()), 0);
    EXPECT_EQ(Move(qordbcli_PrevRec_20), 3);
    void* out = nullptr;
    ASSERT_EQ(qordbcli_ReadCurrentRec_20(conn_, dbId_, items_, len_, &out), 0);
    Rec seen(image_, "ITEMS");
    seen.Assign(out);
    qordbcli_FreePtr_4(out);
    EXPECT_EQ(seen.Text("NAME"), "three");
}

// Record numbers only grow: the number of a deleted record, the last one
// included, is never given again, also after truncation and by other
// connections.
TEST_F(RecordTransactions, RecordNumbersAreNeverGivenAgain) {
    auto lastNumber = [&](int32_t conn) {
        EXPECT_EQ(qordbcli_DefineKey_16(conn, dbId_, items_, -1), 0);
        EXPECT_GT(Move(qordbcli_LastRec_20, conn), 0);
        EXPECT_EQ(qordbcli_LockRecord_16(conn, dbId_, items_, 0), 0);
        void* block = nullptr;
        int32_t len = 0;
        EXPECT_EQ(qordbcli_GetRecLocks_12(conn, &len, &block), 0);
        int32_t number = -1;
        if (len == static_cast<int32_t>(sizeof(LockListEntry))) {
            number = static_cast<LockListEntry*>(block)->recordNo;
        }
        qordbcli_FreePtr_4(block);
        EXPECT_EQ(qordbcli_UnlockRecord_16(conn, dbId_, items_, 0), 0);
        return number;
    };
    for (int id : {1, 2, 3}) {
        ASSERT_EQ(Insert(conn_, id, 5, "n"), 0);
    }
    const int32_t third = lastNumber(conn_);
    Key("");
    Rec three = Item(3, 5, "n");
    ASSERT_EQ(qordbcli_DelRec_20(conn_, dbId_, items_, len_, three.Ptr()), 0);
    ASSERT_EQ(Insert(conn_, 4, 5, "n"), 0);
    const int32_t fourth = lastNumber(conn_);
    EXPECT_GT(fourth, third);
    ASSERT_EQ(qordbcli_TruncateFile_12(conn_, dbId_, items_), 0);
    int32_t other = Connect();
    ASSERT_EQ(Insert(other, 5, 5, "n"), 0);
    EXPECT_GT(lastNumber(other), fourth);
}

// Inside a transaction a connection numbers its inserts from its last one;
// after the transaction ended, inserts of another connection count again.
TEST_F(RecordTransactions, NumbersFollowOtherConnectionsAfterATransaction) {
    int32_t other = Connect();
    for (int32_t id : {1, 3}) {
        ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 0);
        ASSERT_EQ(Insert(conn_, id, 1, "mine"), 0);
        ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
        ASSERT_EQ(Insert(other, id + 1, 1, "other"), 0);
    }
    EXPECT_EQ(Count(conn_, items_), 4);
}

// A call that fails after it wrote leaves the service as it was: adding a user
// whose name exists draws a user id first, which goes back with the failure.
TEST_F(RecordTransactions, AFailingCallUndoesWhatItWrote) {
    ASSERT_EQ(qordb_admin_add_user(kServer, kService, "CLERK", "PW", 1, 0, nullptr), 0);
    EXPECT_EQ(qordb_admin_add_user(kServer, kService, "clerk", "OTHER", 1, 0, nullptr), 10005);
    int32_t next = 0;
    ASSERT_EQ(qordbcli_GetNextId_12(conn_, "SYSDB_DBUSER", &next), 0);
    EXPECT_EQ(next, 3);  // the initial user 1, CLERK 2
    ASSERT_EQ(Insert(conn_, 1, 1, "a"), 0);
    ASSERT_EQ(Insert(conn_, 2, 1, "b"), 0);
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 0);
    Key("ID");
    Rec taken = Item(2, 7, "b");
    ASSERT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, taken.Ptr()), 0);
    Key("");
    taken = Item(1, 7, "b");  // the unique ID of the other record
    EXPECT_EQ(qordbcli_ModRec_20(conn_, dbId_, items_, len_, taken.Ptr()), 10005);
    EXPECT_EQ(Move(qordbcli_ReadCurrentRec_20), 2);  // unchanged, the transaction open
    EXPECT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 10023);
    ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
}

// Reads the service file itself, behind the engine: the rows, "a|b" a line.
std::string OnServiceFile(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* s = nullptr;
        const char* rest = sql.c_str();
        while (*rest && sqlite3_prepare_v2(db, rest, -1, &s, &rest) == SQLITE_OK && s) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(s); ++c) {
                    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                    out += std::string(c ? "|" : "") + (text ? text : "NULL");
                }
                out += "\n";
            }
            sqlite3_finalize(s);
        }
    }
    out += sqlite3_errcode(db) == SQLITE_OK ? "" : sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
}

// A call that writes more than once and fails at a later write undoes its
// earlier ones, inside a named transaction (which stays open) and outside one:
// _CreateTablespace@8 writes the database's entry, then its SYSDB
// "tablespace" row, which a trigger of the service file refuses.
TEST_F(RecordTransactions, AFailingCallUndoesItsEarlierWritesInAndOutsideATransaction) {
    const std::string file = service_.File();
    std::smatch table;
    const std::string view = OnServiceFile(
        file, "SELECT sql FROM sqlite_master WHERE name = 'SYSDB.tablespace' COLLATE NOCASE");
    ASSERT_TRUE(std::regex_search(view, table, std::regex("FROM (t19_[0-9]+)"))) << view;
    ASSERT_EQ(qordb_admin_run_sql(kServer, kService,
                                  ("CREATE TRIGGER refuse BEFORE INSERT ON " + table.str(1) +
                                   " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                      .c_str()),
              0);
    const std::string content =
        "SELECT type, name FROM sqlite_master ORDER BY name; "
        "SELECT dbid, name FROM _si_database ORDER BY dbid; "
        "SELECT count(*) FROM " +
        table.str(1);
    const std::string before = OnServiceFile(file, content);
    for (bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        if (inTransaction) {
            ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 0);
        }
        EXPECT_NE(qordbcli_CreateTablespace_8(conn_, "STOCK"), 0);
        if (inTransaction) {
            EXPECT_EQ(qordbcli_BeginTransaction_16(conn_, "T", 0, 0), 10023);  // still open
            ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
        }
        EXPECT_EQ(OnServiceFile(file, content), before);
    }
    ASSERT_EQ(qordb_admin_run_sql(kServer, kService, "DROP TRIGGER refuse"), 0);
    EXPECT_EQ(qordbcli_CreateTablespace_8(conn_, "STOCK"), 0);
}

// Inside a transaction the engine's own writes to a system table (a sequence
// drawn for the first time) and the client's writes to the same table mix
// without clashing record numbers.
TEST_F(RecordTransactions, OwnAndClientWritesToOneTableMix) {
    qordb::ImageBuilder sys;  // the layout of SYSDB "sequencies"
    sys.Table("sequencies").Field("seq_name", 'c', 64, 'u').Field("seq_id", 'l');
    for (const char* f : {"seq_step", "seq_max", "seq_min", "seq_chace", "seq_recycle"}) {
        sys.Field(f, 'l');
    }
    Open(conn_, 19, "SYSDB");
    const int32_t table = 10007;
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "MIX", 0, 0), 0);
    for (const char* name : {"A_FIRST", "B_SECOND"}) {
        Rec r(sys, "sequencies");
        r.Bytes("seq_name", name).Int("seq_id", 10).Int("seq_step", 1);
        ASSERT_EQ(qordbcli_NewRec_20(conn_, 19, table, r.Len(), r.Ptr()), 0) << name;
        int32_t value = 0;
        ASSERT_EQ(qordbcli_GetNextId_12(conn_, (std::string(name) + "_DRAWN").c_str(), &value), 0);
        EXPECT_EQ(value, 1);
    }
    ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 1), 0);
    int32_t value = 0;
    ASSERT_EQ(qordbcli_GetNextId_12(conn_, "b_second", &value), 0);
    EXPECT_EQ(value, 10);
}

TEST_F(RecordTransactions, FreeDbHandlerRollsBack) {
    int32_t other = Connect();
    ASSERT_EQ(qordbcli_BeginTransaction_16(other, "A", 0, 0), 0);
    ASSERT_EQ(Insert(other, 1, 1, "a"), 0);
    ASSERT_EQ(qordbcli_FreeDbHandler_4(other), 0);
    EXPECT_EQ(Count(conn_, items_), 0);
    EXPECT_EQ(Insert(conn_, 1, 1, "a"), 0);  // the write lock went with the handle
}

}  // namespace
}  // namespace qordbtest

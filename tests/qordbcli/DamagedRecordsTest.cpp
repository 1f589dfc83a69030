// Stored records the engine cannot trust: an image longer or shorter than the
// table's data length, or key columns that do not hold the image's values.
// Every read and change that meets one answers 10070, hands out nothing and
// writes nothing.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "EngineFixture.h"
#include "FaultSweep.h"

namespace qordbtest {
namespace {

// ThreeItems, with a connection that has STORE open.
class DamagedRecords : public ThreeItems {
  protected:
    void SetUp() override {
        ThreeItems::SetUp();
        conn_ = service_.Login();
        Open(conn_, dbId_, "STORE");
        items_ = image_.TableId("ITEMS");
        len_ = image_.DataLen("ITEMS");
    }

    int32_t Key(const std::string& field) {
        return qordbcli_DefineKey_16(conn_, dbId_, items_, image_.FieldId("ITEMS", field));
    }

    int32_t conn_ = 0, items_ = 0, len_ = 0;
};

TEST_F(DamagedRecords, EveryReadOfADamagedRecordIsRefusedAndNothingIsWritten) {
    ASSERT_EQ(len_, 20);
    const std::string& table = table_;
    const char* damages[] = {
        "img = img || x'00'",        // one byte longer
        "img = substr(img, 1, 19)",  // one byte shorter
        "img = substr(img, 1, 15)",  // under 16 bytes
        "img = x''",                 // empty
        "f1 = 7",                    // GRP's column not what the image holds
    };
    // The calls that meet record 2, each from a fresh position.
    const std::pair<const char*, std::function<int32_t()>> calls[] = {
        {"walk",
         [&] { return NextAfterFirst(conn_, dbId_, items_, image_.FieldId("ITEMS", "ID"), len_); }},
        {"find",
         [&] {
             Rec r = Item(2);
             EXPECT_EQ(Key("ID"), 0);
             int32_t rc = qordbcli_FindRec_20(conn_, dbId_, items_, len_, r.Ptr());
             EXPECT_EQ(r.Raw(), Item(2).Raw()) << "the caller's record was written";
             return rc;
         }},
        {"all records",
         [&] {
             void* out = nullptr;
             int32_t len = len_;
             int32_t rc = qordbcli_GetAllRec_20(conn_, dbId_, items_, &len, &out);
             EXPECT_EQ(out, nullptr);
             return rc;
         }},
        {"list by key",
         [&] {
             Rec r = Item(2);
             void* out = nullptr;
             int32_t len = len_;
             int32_t rc = qordbcli_FindList_28(conn_, &len, r.Ptr(), &out, dbId_, items_,
                                               image_.FieldId("ITEMS", "ID"));
             EXPECT_EQ(out, nullptr);
             return rc;
         }},
        {"modify",
         [&] {
             Rec r = Item(2);
             r.Bytes("NAME", "changed");
             EXPECT_EQ(Key("ID"), 0);
             return qordbcli_ModRec_20(conn_, dbId_, items_, len_, r.Ptr());
         }},
        {"delete",
         [&] {
             Rec r = Item(2);
             EXPECT_EQ(Key("ID"), 0);
             return qordbcli_DelRec_20(conn_, dbId_, items_, len_, r.Ptr());
         }},
    };
    for (const char* damage : damages) {
        Damage("UPDATE " + table + " SET " + damage + " WHERE rid = 2");
        const std::string before = qortest::ServiceContent(service_.Home(), kServer, kService);
        for (const auto& [name, call] : calls) {
            EXPECT_EQ(call(), 10070) << damage << ": " << name;
        }
        EXPECT_EQ(qortest::ServiceContent(service_.Home(), kServer, kService), before) << damage;
        // The sound records are still there.
        Rec r = Item(3);
        EXPECT_EQ(Key("ID"), 0);
        EXPECT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, r.Ptr()), 0) << damage;
        Damage("UPDATE " + table + " SET img = x'" + Hex(Item(2).Raw()) +
               "', f1 = 5 WHERE rid = 2");
    }
}

// A modification by the unique key of a row the last list query handed out
// writes it in one step, without reading it again: an image damaged since the
// list is written over. A record not found among those rows is read first,
// and its damage answers 10070: one the list did not hand out, one that took
// the place of a deleted row, one whose key value moved away. Lists searched
// row by row, and longer ones with their rows changed in order (the rows
// after the last one found tried first) and the other way round (by hash):
// every listed row found under its own value, with
// a key column left as it was or changed, a record number beyond 32 bits.
TEST_F(DamagedRecords, ListedRowsAreWrittenWithoutBeingReadAgain) {
    // Odd ids change the key GRP as well.
    auto changed = [&](int32_t id) {
        Rec r = Item(id);
        r.Bytes("NAME", "changed");
        if (id % 2)
            r.Int("GRP", 6, 2);
        return r;
    };
    auto modify = [&](int32_t id) {
        Rec r = changed(id);
        return qordbcli_ModRec_20(conn_, dbId_, items_, len_, r.Ptr());
    };
    auto damage = [&](const std::string& where) {
        Damage("UPDATE " + table_ + " SET img = img || x'00' WHERE " + where);
    };
    // Rows changed in the list's order, or the other way round.
    for (auto [rows, reversed] : {std::pair{3, false}, {40, false}, {40, true}}) {
        SCOPED_TRACE(std::to_string(rows) + (reversed ? " reversed" : ""));
        ASSERT_EQ(qordbcli_TruncateFile_12(conn_, dbId_, items_), 0);
        for (int32_t id = 1; id <= rows; ++id) {
            Rec r = Item(id);
            ASSERT_EQ(qordbcli_NewRec_20(conn_, dbId_, items_, len_, r.Ptr()), 0);
        }
        // A record number beyond 32 bits among them.
        Damage("INSERT INTO " + table_ + " (rid, img, f0, f1) VALUES (4294967303, x'" +
               Hex(Item(500).Raw()) + "', 500, 5)");
        void* block = nullptr;
        int32_t len = len_;
        ASSERT_EQ(qordbcli_GetAllRec_20(conn_, dbId_, items_, &len, &block), 0);
        qordbcli_FreePtr_4(block);
        ASSERT_EQ(Key("ID"), 0);
        // Another writer: a row not listed, one deleted and given again, one
        // whose value moved to a new row.
        Rec later = Item(rows + 1);
        ASSERT_EQ(qordb_admin_put_record(kServer, kService, dbId_, "ITEMS", later.Raw().data(),
                                         later.Len()),
                  0);
        Damage("DELETE FROM " + table_ + " WHERE f0 = 2");
        Rec again = Item(2);
        ASSERT_EQ(qordb_admin_put_record(kServer, kService, dbId_, "ITEMS", again.Raw().data(),
                                         again.Len()),
                  0);
        Damage("UPDATE " + table_ + " SET f0 = 1000, img = x'" + Hex(Item(1000).Raw()) +
               "' WHERE f0 = 3");
        Rec moved = Item(3);
        ASSERT_EQ(qordb_admin_put_record(kServer, kService, dbId_, "ITEMS", moved.Raw().data(),
                                         moved.Len()),
                  0);
        damage("1");
        const std::pair<int32_t, int32_t> cases[] = {
            {rows + 1, 10070},  // not listed
            {2, 10070},         // deleted and given again
            {3, 10070},         // its listed row holds another value now
            {1000, 10070},      // a value no listed row held
        };
        for (auto [id, rc] : cases) {
            EXPECT_EQ(modify(id), rc) << id;
        }
        std::vector<int32_t> listed = {500};
        for (int32_t id = 1; id <= rows; ++id) {
            if (id != 2 && id != 3) {
                listed.push_back(id);
            }
        }
        if (reversed) {
            std::reverse(listed.begin(), listed.end());
        }
        for (int32_t id : listed) {
            EXPECT_EQ(modify(id), 0) << id;
        }
        // Sound again, their key columns as their images have them (a find
        // hands out a row of its own: the list's rows are forgotten).
        for (int32_t id : listed) {
            Rec r = Item(id);
            EXPECT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, r.Ptr()), 0) << id;
            EXPECT_EQ(r.Raw(), changed(id).Raw()) << id;
        }
    }
}

TEST_F(DamagedRecords, ABlobStoredAsTextIsRefused) {
    const char data[] = "blob";
    int32_t id = 0;
    ASSERT_EQ(qordbcli_NewBlob_16(conn_, &id, data + 4, data), 0);
    Damage("UPDATE _si_blob SET data = 'text' WHERE id = " + std::to_string(id));
    void* out = nullptr;
    int32_t len = 0;
    EXPECT_EQ(qordbcli_FindBlob_16(conn_, id, &len, &out), 10070);
    EXPECT_EQ(out, nullptr);
}

TEST_F(DamagedRecords, ANewServiceAndItsJournalsAreTheOwnersAlone) {
    Rec r = Item(4);
    ASSERT_EQ(qordbcli_NewRec_20(conn_, dbId_, items_, len_, r.Ptr()), 0);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(stat((service_.File() + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
}

}  // namespace
}  // namespace qordbtest

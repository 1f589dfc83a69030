// Records stored packed (mostly zero bytes) beside records stored as they
// are: every read gives the image back byte for byte, list queries and views
// decode fields of either form, and a packed record that was damaged is
// refused with 10070 by every read and change.
#include <functional>

#include "EngineFixture.h"
#include "FaultSweep.h"

namespace qordbtest {
namespace {

// NOTES (334 bytes): ID unique, GRP key with duplicates, BODY, VAL, TAIL.
class PackedRecords : public Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        image_.Table("NOTES")
            .Field("ID", 'l', 0, 'u')
            .Field("GRP", 's', 0, 'd')
            .Field("BODY", 'c', 300)
            .Field("VAL", 'F')
            .Field("TAIL", 'c', 20);
        dbId_ = service_.AddDatabase("STORE", image_);
        conn_ = service_.Login();
        Open(conn_, dbId_, "STORE");
        notes_ = image_.TableId("NOTES");
        len_ = image_.DataLen("NOTES");
        table_ = "t" + std::to_string(dbId_) + "_0";
        for (const Rec& r :
             {Note(1, 5, "first", "t1"), Note(2, 3, std::string("ab\0kept", 7), "t2"), Full(3),
              Note(4, 9, "", "")}) {
            Rec copy = r;
            ASSERT_EQ(qordbcli_NewRec_20(conn_, dbId_, notes_, len_, copy.Ptr()), 0);
        }
    }

    Rec Note(int32_t id, int16_t grp, const std::string& body, const std::string& tail) {
        Rec r(image_, "NOTES");
        r.Int("ID", id).Int("GRP", grp, 2).Bytes("BODY", body).Real("VAL", 1.5).Bytes("TAIL", tail);
        return r;
    }
    // A record with too few zero bytes to be worth packing.
    Rec Full(int32_t id) { return Note(id, 5, std::string(300, 'z'), std::string(20, 'q')); }

    int32_t Key(const std::string& field) {
        return qordbcli_DefineKey_16(conn_, dbId_, notes_,
                                     field.empty() ? -1 : image_.FieldId("NOTES", field));
    }

    // The images a list query on a field finds for a value of TAIL.
    std::vector<std::string> ByTail(const std::string& tail, int32_t* rc = nullptr) {
        Rec search = Note(0, 0, "", tail);
        void* block = nullptr;
        int32_t len = len_;
        int32_t r = qordbcli_FindList_28(conn_, &len, search.Ptr(), &block, dbId_, notes_,
                                         image_.FieldId("NOTES", "TAIL"));
        if (rc) {
            *rc = r;
        }
        return r == 0 ? Take(block, len, len_) : std::vector<std::string>{};
    }

    qordb::ImageBuilder image_;
    int32_t dbId_ = 0, conn_ = 0, notes_ = 0, len_ = 0;
    std::string table_;
};

TEST_F(PackedRecords, EveryReadGivesTheImageBackByteForByte) {
    ASSERT_EQ(len_, 334);
    // Records 1, 2 and 4 are stored packed, record 3 as it is.
    EXPECT_EQ(service_.Rows("SELECT rid, length(img) < 334 - 32 FROM " + table_),
              (qortest::Lines{"1|1", "2|1", "3|0", "4|1"}));
    const std::vector<std::string> all = {Note(1, 5, "first", "t1").Raw(),
                                          Note(2, 3, std::string("ab\0kept", 7), "t2").Raw(),
                                          Full(3).Raw(), Note(4, 9, "", "").Raw()};
    void* block = nullptr;
    int32_t len = len_;
    ASSERT_EQ(qordbcli_GetAllRec_20(conn_, dbId_, notes_, &len, &block), 0);
    EXPECT_EQ(Take(block, len, len_), all);

    // A walk in the order of GRP, and a find by ID.
    ASSERT_EQ(Key("GRP"), 0);
    std::vector<std::string> walked;
    void* out = nullptr;
    for (int32_t rc = qordbcli_FirstRec_20(conn_, dbId_, notes_, len_, &out); rc == 0;
         rc = qordbcli_NextRec_20(conn_, dbId_, notes_, len_, &out)) {
        walked.emplace_back(static_cast<const char*>(out), len_);
        qordbcli_FreePtr_4(out);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{all[1], all[0], all[2], all[3]}));
    ASSERT_EQ(Key("ID"), 0);
    Rec found = Note(2, 0, "", "");
    ASSERT_EQ(qordbcli_FindRec_20(conn_, dbId_, notes_, len_, found.Ptr()), 0);
    EXPECT_EQ(found.Raw(), all[1]);

    // A field without a column of its own is decoded from either form.
    EXPECT_EQ(ByTail("t2"), std::vector<std::string>{all[1]});
    EXPECT_EQ(ByTail(std::string(20, 'q')), std::vector<std::string>{all[2]});

    // Changes move records between the forms.
    Rec shorter = Note(3, 5, "short", "t3");
    Rec longer = Full(1);
    ASSERT_EQ(qordbcli_ModRec_20(conn_, dbId_, notes_, len_, shorter.Ptr()), 0);
    ASSERT_EQ(qordbcli_ModRec_20(conn_, dbId_, notes_, len_, longer.Ptr()), 0);
    EXPECT_EQ(service_.Rows("SELECT rid, length(img) < 334 - 32 FROM " + table_),
              (qortest::Lines{"1|0", "2|1", "3|1", "4|1"}));
    EXPECT_EQ(ByTail("t3"), std::vector<std::string>{Note(3, 5, "short", "t3").Raw()});
    EXPECT_EQ(ByTail(std::string(20, 'q')), std::vector<std::string>{Full(1).Raw()});

    // The view shows the fields of both forms.
    EXPECT_EQ(service_.Rows("SELECT ID, GRP, length(BODY), VAL, TAIL FROM \"STORE.NOTES\""),
              (qortest::Lines{"1|5|300|1.5|" + std::string(20, 'q'), "2|3|2|1.5|t2", "3|5|5|1.5|t3",
                              "4|9|0|1.5|"}));
}

TEST_F(PackedRecords, ADamagedPackedRecordIsRefused) {
    const std::string image = Note(2, 3, std::string("ab\0kept", 7), "t2").Raw();
    const char* damages[] = {
        "img = img || x'00'",                     // one byte longer
        "img = substr(img, 1, length(img) - 1)",  // one byte shorter
        "img = substr(img, 2)",                   // its first byte lost
        "f1 = 7",                                 // GRP's column not what the image holds
    };
    const std::pair<const char*, std::function<int32_t()>> calls[] = {
        {"find",
         [&] {
             Rec r = Note(2, 0, "", "");
             EXPECT_EQ(Key("ID"), 0);
             return qordbcli_FindRec_20(conn_, dbId_, notes_, len_, r.Ptr());
         }},
        {"walk",
         [&] { return NextAfterFirst(conn_, dbId_, notes_, image_.FieldId("NOTES", "ID"), len_); }},
        {"list on a field without column",
         [&] {
             int32_t rc = 0;
             ByTail("t2", &rc);
             return rc;
         }},
        {"modify",
         [&] {
             Rec r = Note(2, 3, "changed", "t2");
             EXPECT_EQ(Key("ID"), 0);
             return qordbcli_ModRec_20(conn_, dbId_, notes_, len_, r.Ptr());
         }},
    };
    for (const char* damage : damages) {
        Damage("UPDATE " + table_ + " SET " + damage + " WHERE rid = 2");
        const std::string before = qortest::ServiceContent(service_.Home(), kServer, kService);
        for (const auto& [name, call] : calls) {
            EXPECT_EQ(call(), 10070) << damage << ": " << name;
        }
        EXPECT_EQ(qortest::ServiceContent(service_.Home(), kServer, kService), before) << damage;
        // The image itself, stored as it is, is read again; changes store it
        // packed again.
        Damage("UPDATE " + table_ + " SET img = x'" + Hex(image) + "', f1 = 3 WHERE rid = 2");
        Rec r = Note(2, 0, "", "");
        EXPECT_EQ(Key("ID"), 0);
        ASSERT_EQ(qordbcli_FindRec_20(conn_, dbId_, notes_, len_, r.Ptr()), 0) << damage;
        EXPECT_EQ(r.Raw(), image);
        Rec packAgain = Note(2, 3, std::string("ab\0kep", 6), "t2");
        ASSERT_EQ(qordbcli_ModRec_20(conn_, dbId_, notes_, len_, packAgain.Ptr()), 0);
        Rec back = Note(2, 3, std::string("ab\0kept", 7), "t2");
        ASSERT_EQ(qordbcli_ModRec_20(conn_, dbId_, notes_, len_, back.Ptr()), 0);
        EXPECT_EQ(service_.Rows("SELECT length(img) < 334 - 32 FROM " + table_ + " WHERE rid = 2"),
                  qortest::Lines{"1"});
    }
}

}  // namespace
}  // namespace qordbtest

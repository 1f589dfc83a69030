// Statements sent as text (_SqlOperation@12) and their results
// (_SqlGetResultText@8, _SqlGetResult@24), checked through the record exports.
#include <bit>
#include <cstdio>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

// The only operation code these tests send with statements; 72 is refused with 10057.
constexpr int32_t kOperation = 71;

// STORE.ITEMS: ID unique, a group over GRP and NAME, GRP a key with
// duplicates, NAME no key, PRICE a double, a compound key; from a data offset of 4.
class ServerSql : public Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        // Records start at data offset 4. SPAN spans 42 bytes: the 2-byte GRP plus the 40-byte
        // NAME, which is why Describe reads GRP with width 2. PRICE is read as 8 bytes.
        image_.Table("ITEMS", 4)
            .Field("ID", 'l', 0, 'u')
            .Group("SPAN", 42)
            .Field("GRP", 's', 0, 'd')
            .Field("NAME", 'c', 40)
            .Field("PRICE", 'F')
            .Compound("BYGRP", 'd', {"GRP", "ID"});
        dbId_ = service_.AddDatabase("STORE", image_);
        conn_ = service_.Login();
        Open(conn_, dbId_, "STORE");
        items_ = image_.TableId("ITEMS");
        len_ = image_.DataLen("ITEMS");
    }

    int32_t Run(const std::string& sql, int32_t conn = 0) {
        // A conn of 0 selects the fixture's connection.
        return qordbcli_SqlOperation_12(conn ? conn : conn_, sql.c_str(), kOperation);
    }

    std::string Message(int32_t conn = 0) {
        char* text = nullptr;
        EXPECT_EQ(qordbcli_SqlGetResultText_8(conn ? conn : conn_, &text), 0);
        std::string out = text ? text : "<none>";
        EXPECT_EQ(qordbcli_FreePtr_4(text), 0);
        return out;
    }

    std::string LastSql(int32_t conn) {
        char* text = nullptr;
        // The admin export hands back the statement text the connection recorded last, as an
        // allocated copy.
        EXPECT_EQ(qordb_admin_last_sql(conn, &text), 0);
        std::string out = text ? text : "<none>";
        qordbcli_FreePtr_4(text);
        return out;
    }

    // "ID|GRP|NAME|PRICE" of each record image.
    std::vector<std::string> Describe(const std::vector<std::string>& images) {
        std::vector<std::string> rows;
        for (const std::string& image : images) {
            Rec r(image_, "ITEMS");
            r.Assign(image.data());
            char price[32];
            // PRICE is stored as an 8-byte double, so its raw bits are read as an integer and
            // bit_cast back. %g prints -2.5e-1 as -0.25.
            std::snprintf(price, sizeof price, "%g", std::bit_cast<double>(r.GetInt("PRICE", 8)));
            rows.push_back(std::to_string(r.GetInt("ID")) + "|" +
                           std::to_string(r.GetInt("GRP", 2)) + "|" + r.Text("NAME") + "|" + price);
        }
        return rows;
    }

    // The records as the record exports read them, in natural order.
    std::vector<std::string> Stored(int32_t conn = 0) {
        int32_t len = len_;
        void* block = nullptr;
        int32_t rc = qordbcli_GetAllRec_20(conn ? conn : conn_, dbId_, items_, &len, &block);
        // GetAllRec answers 10002 for an empty table, which is read here as no records.
        return rc == 10002 ? std::vector<std::string>{} : Describe(Take(block, len, len_));
    }

    // The last SELECT's records; its database, table and field names checked.
    std::vector<std::string> Selected() {
        int32_t dbId = 0, tableId = 0, len = -1;
        void* block = nullptr;
        char* names = nullptr;
        EXPECT_EQ(qordbcli_SqlGetResult_24(conn_, &dbId, &tableId, &block, &len, &names), 0);
        EXPECT_EQ(dbId, dbId_);
        EXPECT_EQ(tableId, items_);
        EXPECT_STREQ(names, "ID\tGRP\tNAME\tPRICE");
        EXPECT_EQ(qordbcli_FreePtr_4(names), 0);
        // The block must hold whole records of len_ bytes.
        EXPECT_EQ(len % len_, 0);
        return Describe(Take(block, len, len_));
    }

    int32_t NoResult() {
        int32_t dbId = -7, tableId = -7, len = -7;
        // block is preset to a non-null address and dbId to -7. This shows that a failing call
        // clears block and len but leaves dbId as it was.
        void* block = &dbId;
        char* names = nullptr;
        int32_t rc = qordbcli_SqlGetResult_24(conn_, &dbId, &tableId, &block, &len, &names);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(dbId, -7);  // left alone on failure
        return rc;
    }

    qordb::ImageBuilder image_;
    int32_t dbId_ = 0, conn_ = 0, items_ = 0, len_ = 0;
};

TEST_F(ServerSql, EachStatementWithItsMessage) {
    struct Step {
        std::string sql;
        std::string message;
    };
    const Step steps[] = {
        {"INSERT INTO STORE.ITEMS VALUES (1, 5, 'bolt', 1.5);", "1 record inserted."},
        {"insert into items (id, name) values (2, 'nut')", "1 record inserted."},
        // As the client sends it: every token followed by one blank.
        {"INSERT INTO ITEMS ( NAME , ID , GRP ) VALUES ( 'screw' , 3 , 5 ) ; ",
         "1 record inserted."},
        {"SELECT * FROM ITEMS WHERE GRP = 5 ; ", "2 row selected."},
        {"UPDATE Store.Items SET price = -2.5e-1, NAME = 'big bolt' WHERE id = 1 ;",
         "1 record updated."},
        {"UPDATE ITEMS SET GRP = 7 ;", "3 record updated."},
        {"DELETE FROM ITEMS WHERE GRP = 7 AND NAME = 'nut' ;", "1 record deleted."},
        {"DELETE FROM ITEMS WHERE ID = 99 ;", "0 record deleted."},
        {"SELECT * FROM \"STORE\" . \"ITEMS\" ;", "2 row selected."},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sql);
        // On failure the message is streamed out to show why the statement was refused.
        ASSERT_EQ(Run(s.sql), 0) << Message();
        EXPECT_EQ(Message(), s.message);
        EXPECT_EQ(LastSql(conn_), s.sql);
    }
    // Step by step: ID 1 becomes "big bolt" at -0.25, every GRP becomes 7, and record 2 ("nut") is
    // deleted. Records 1 and 3 remain.
    const std::vector<std::string> expected = {"1|7|big bolt|-0.25", "3|7|screw|0"};
    EXPECT_EQ(Selected(), expected);
    EXPECT_EQ(Stored(), expected);

    // The keys followed the statements: the new group value finds both records,
    // the unique key the one asked for.
    Rec search(image_, "ITEMS");
    search.Int("GRP", 7, 2);
    int32_t len = len_;
    void* block = nullptr;
    // A search on the GRP key with value 7 returns both remaining records, so the key was updated
    // along with the data.
    ASSERT_EQ(qordbcli_FindList_28(conn_, &len, search.Ptr(), &block, dbId_, items_,
                                   image_.FieldId("ITEMS", "GRP")),
              0);
    EXPECT_EQ(Describe(Take(block, len, len_)), expected);
    ASSERT_EQ(qordbcli_DefineKey_16(conn_, dbId_, items_, image_.FieldId("ITEMS", "ID")), 0);
    search.Int("ID", 3);
    // FindRec fills search with the found record in place, so NAME can be read from it.
    ASSERT_EQ(qordbcli_FindRec_20(conn_, dbId_, items_, len_, search.Ptr()), 0);
    EXPECT_EQ(search.Text("NAME"), "screw");

    // An empty result is a result without records.
    ASSERT_EQ(Run("SELECT * FROM ITEMS WHERE NAME = 'none' ;"), 0);
    EXPECT_EQ(Message(), "0 row selected.");
    EXPECT_EQ(Selected(), std::vector<std::string>{});
    ASSERT_EQ(Run("DELETE FROM ITEMS ;"), 0);
    EXPECT_EQ(Message(), "2 record deleted.");
    // The DELETE also removed the result of the SELECT before it.
    EXPECT_EQ(NoResult(), 10002);  // only a SELECT leaves a result
    EXPECT_EQ(Stored(), std::vector<std::string>{});
}

TEST_F(ServerSql, RefusalsLeaveTheTableAndNoResult) {
    qordb::ImageBuilder other;
    other.Table("ITEMS").Field("ID", 'l', 0, 'u');
    const int32_t otherId = service_.AddDatabase("ARCHIVE", other);
    ASSERT_EQ(Run("INSERT INTO ITEMS VALUES (1, 5, 'bolt', 1.5) ;"), 0);
    const char* unsupported = "statement not supported by the stand-in";
    struct Case {
        std::string sql;
        int32_t code;
        std::string message;
    };
    const Case cases[] = {
        {"DROP TABLE ITEMS ;", 10057, unsupported},
        {"SELECT ID FROM ITEMS ;", 10057, unsupported},
        {"SELECT * FROM ITEMS WHERE ID >= 1 ;", 10057, unsupported},
        {"SELECT * FROM ITEMS WHERE ID = 1 OR ID = 2 ;", 10057, unsupported},
        {"UPDATE ITEMS SET GRP = GRP ;", 10057, unsupported},
        {"DELETE FROM ITEMS ; DELETE FROM ITEMS ;", 10057, unsupported},
        {"DELETE FROM ITEMS WHERE NAME = 'open ;", 10057, unsupported},
        {"INSERT INTO ITEMS VALUES (1x, 2, 'a', 3) ;", 10057, unsupported},
        {"", 10057, unsupported},
        {"SELECT * FROM NOPE ;", 10012, "unknown table: NOPE"},
        {"SELECT * FROM NOWHERE.ITEMS ;", 10003, "unknown database: NOWHERE"},
        {"SELECT * FROM ARCHIVE.ITEMS ;", 10004, "database not open: ARCHIVE"},
        {"SELECT * FROM ITEMS WHERE COLOR = 1 ;", 10013, "unknown field COLOR in table ITEMS"},
        {"SELECT * FROM ITEMS WHERE SPAN = 1 ;", 10013, "unknown field SPAN in table ITEMS"},
        {"INSERT INTO ITEMS VALUES (2, 5) ;", 10057, "2 values for 4 fields"},
        {"INSERT INTO ITEMS (ID, id) VALUES (2, 3) ;", 10057, "field ID is given twice"},
        {"INSERT INTO ITEMS (ID, NAME) VALUES (2, 'a text that is much longer than forty bytes') ;",
         10036, "value does not fit field NAME"},
        {"UPDATE ITEMS SET GRP = 'many' ;", 10036, "value does not fit field GRP"},
        {"UPDATE ITEMS SET GRP = 40000 ;", 10036, "value does not fit field GRP"},
        {"UPDATE ITEMS SET ID = 1.5 ;", 10036, "value does not fit field ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // A successful SELECT first leaves a result, so the check after each refusal shows that
        // the failure cleared it.
        ASSERT_EQ(Run("SELECT * FROM ITEMS ;"), 0);
        EXPECT_EQ(Run(c.sql), c.code);
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(LastSql(conn_), c.sql);
        EXPECT_EQ(NoResult(), 10002);  // the failure replaced the earlier result
    }
    EXPECT_EQ(qordbcli_SqlOperation_12(conn_, "SELECT * FROM ITEMS ;", 72), 10057);
    // A null statement text is refused with 10050.
    EXPECT_EQ(qordbcli_SqlOperation_12(conn_, nullptr, kOperation), 10050);
    // None of the refused statements changed the stored record.
    EXPECT_EQ(Stored(), std::vector<std::string>{"1|5|bolt|1.5"});

    // Unqualified, a table name must be in one open database only.
    Open(conn_, otherId, "ARCHIVE");
    // After ARCHIVE is opened, ITEMS is in two open databases, so the unqualified name is refused
    // with 10012. Qualified in any case, it is accepted.
    EXPECT_EQ(Run("SELECT * FROM ITEMS ;"), 10012);
    EXPECT_EQ(Message(), "table ITEMS is in more than one open database");
    ASSERT_EQ(Run("SELECT * FROM archive.items ;"), 0);
    EXPECT_EQ(Message(), "0 row selected.");

    // Per connection: a fresh one has no statement, message or result.
    int32_t fresh = service_.Login();
    // Statement text, message and result are kept per connection, so a fresh login has an empty
    // recorded text and no message.
    EXPECT_EQ(LastSql(fresh), "");
    EXPECT_EQ(Message(fresh), "<none>");
    int32_t unused = 0;
    void* block = nullptr;
    char* names = nullptr;
    EXPECT_EQ(qordbcli_SqlGetResult_24(fresh, &unused, &unused, &block, &unused, &names), 10002);
    // The fresh connection has no database open, so no table name can be found and the statement
    // answers 10012.
    EXPECT_EQ(Run("SELECT * FROM ITEMS ;", fresh), 10012);  // nothing open on it
}

TEST_F(ServerSql, QuotedTextsAndNamesStayData) {
    // The value holds a quote, a backslash, a ";" and a comment opener.
    ASSERT_EQ(Run(R"(INSERT INTO ITEMS VALUES (1, 5, 'a\'b\\c; --"', 0) ;)"), 0);
    ASSERT_EQ(Run(R"(INSERT INTO ITEMS VALUES (2, 5, 'x\'); DELETE FROM ITEMS ; --', 0) ;)"), 0);
    EXPECT_EQ(Stored(), (std::vector<std::string>{R"(1|5|a'b\c; --"|0)",
                                                  R"(2|5|x'); DELETE FROM ITEMS ; --|0)"}));
    ASSERT_EQ(Run(R"(SELECT * FROM ITEMS WHERE NAME = 'a\'b\\c; --"' ;)"), 0);
    EXPECT_EQ(Selected(), std::vector<std::string>{R"(1|5|a'b\c; --"|0)"});
    // The whole condition is one quoted text, which matches no NAME, so nothing is deleted.
    ASSERT_EQ(Run(R"(DELETE FROM ITEMS WHERE NAME = 'x\' OR \'1\' = \'1' ;)"), 0);
    EXPECT_EQ(Message(), "0 record deleted.");
    // Double-quoted names are matched like bare ones, and the quoted '2' is compared with the
    // numeric ID and finds record 2.
    ASSERT_EQ(Run(R"(UPDATE "ITEMS" SET "NAME" = 'it\'s' WHERE "ID" = '2' ;)"), 0);
    EXPECT_EQ(Stored()[1], "2|5|it's|0");
    // A backslash-escaped double quote stays in the name, and the error message shows it.
    EXPECT_EQ(Run(R"(SELECT * FROM "IT\"EMS" ;)"), 10012);
    EXPECT_EQ(Message(), R"(unknown table: IT"EMS)");
}

// The recorded text keeps nothing of a statement from the first word after
// IDENTIFIED BY (blanks or comments between them) to its ";" (outside quotes
// and comments) or the text's end, nor of a comment after its own
// IDENTIFIED BY.
TEST_F(ServerSql, RecordsNothingOfAStatementAfterIdentifiedBy) {
    const struct {
        const char* sql;
        const char* recorded;
    } cases[] = {
        {"CREATE USER u IDENTIFIED BY top pw1 ;", "CREATE USER u IDENTIFIED BY ;"},
        {"CREATE USER u IDENTIFIED BY ( pw2 ) ;", "CREATE USER u IDENTIFIED BY ;"},
        {"create user u identified by pw3 ;", "create user u identified by ;"},
        {"x IDENTIFIED  BY 'a;pw4' ; SELECT * FROM ITEMS ;",
         "x IDENTIFIED  BY ; SELECT * FROM ITEMS ;"},
        {R"(x IDENTIFIED BY 'a\';pw5' ;)", "x IDENTIFIED BY ;"},
        {"x IDENTIFIED BY /* ; */ pw6 ;", "x IDENTIFIED BY ;"},
        {"x IDENTIFIED BY -- ;\npw7 ;", "x IDENTIFIED BY ;"},
        {"x IDENTIFIED BY pw8", "x IDENTIFIED BY "},
        {"x IDENTIFIED BY ; y IDENTIFIED BY pw9 ;", "x IDENTIFIED BY ; y IDENTIFIED BY ;"},
        {"x 'IDENTIFIED' BY pw ;", "x 'IDENTIFIED' BY pw ;"},
        // Comments between IDENTIFIED and BY, or right after BY.
        {"x IDENTIFIED /* c */ BY pw10 ;", "x IDENTIFIED /* c */ BY ;"},
        {"x IDENTIFIED/* c */BY pw11 ;", "x IDENTIFIED/* c */BY ;"},
        {"x IDENTIFIED -- c\nBY pw12 ;", "x IDENTIFIED -- c\nBY ;"},
        {"x IDENTIFIED BY/* c */pw13 ;", "x IDENTIFIED BY;"},
        // A statement commented out keeps its password out as well.
        {"x /* u IDENTIFIED BY pw14 */ ;", "x /* u IDENTIFIED BY */ ;"},
        {"x -- u identified  by pw15 'q\n;", "x -- u identified  by \n;"},
    };
    for (const auto& c : cases) {
        // Every case is refused with 10057, yet the text is still recorded, with the part after
        // IDENTIFIED BY removed.
        EXPECT_EQ(Run(c.sql), 10057) << c.sql;
        EXPECT_EQ(LastSql(conn_), c.recorded) << c.sql;
    }
}

TEST_F(ServerSql, UniqueViolationUndoesTheWholeStatement) {
    ASSERT_EQ(Run("INSERT INTO ITEMS VALUES (1, 5, 'a', 0) ;"), 0);
    ASSERT_EQ(Run("INSERT INTO ITEMS VALUES (2, 5, 'b', 0) ;"), 0);
    EXPECT_EQ(Run("INSERT INTO ITEMS VALUES (1, 6, 'c', 0) ;"), 10005);
    EXPECT_EQ(Message(), "a unique key of the table already holds the value");
    // The first record takes ID 9, the second cannot: neither change stays.
    EXPECT_EQ(Run("UPDATE ITEMS SET ID = 9, NAME = 'z' ;"), 10005);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1|5|a|0", "2|5|b|0"}));
}

TEST_F(ServerSql, FollowsTheTransaction) {
    ASSERT_EQ(Run("INSERT INTO ITEMS VALUES (1, 5, 'kept', 0) ;"), 0);
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "SQL", 0, 0), 0);
    ASSERT_EQ(Run("INSERT INTO ITEMS VALUES (2, 5, 'new', 0) ;"), 0);
    ASSERT_EQ(Run("UPDATE ITEMS SET GRP = 6 WHERE ID = 1 ;"), 0);
    // Inside a transaction the duplicate insert undoes only itself: the earlier insert and update
    // stay until the transaction ends.
    EXPECT_EQ(Run("INSERT INTO ITEMS VALUES (2, 5, 'again', 0) ;"), 10005);
    // The failure undid itself only; the transaction is still open.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1|6|kept|0", "2|5|new|0"}));
    // Ending with 0 undoes the transaction's insert and update and keeps only the record committed
    // before it.
    ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 0), 0);
    EXPECT_EQ(Stored(), std::vector<std::string>{"1|5|kept|0"});
    // Outside a transaction each statement commits: another connection sees it.
    ASSERT_EQ(Run("DELETE FROM ITEMS WHERE ID = 1 ;"), 0);
    int32_t other = service_.Login();
    Open(other, dbId_, "STORE");
    // Outside a transaction the DELETE committed at once, so a second connection finds the table
    // empty.
    EXPECT_EQ(Stored(other), std::vector<std::string>{});
}

TEST_F(ServerSql, LocksAndTheCurrentRecordAsWithTheRecordExports) {
    for (int id : {1, 2, 3}) {
        ASSERT_EQ(Run("INSERT INTO ITEMS (ID) VALUES (" + std::to_string(id) + ") ;"), 0);
    }
    int32_t other = service_.Login();
    Open(other, dbId_, "STORE");
    void* rec = nullptr;
    ASSERT_EQ(qordbcli_FirstRec_20(other, dbId_, items_, len_, &rec), 0);
    qordbcli_FreePtr_4(rec);
    // FirstRec made record 1 current on the other connection, and this locks it there.
    ASSERT_EQ(qordbcli_LockRecord_16(other, dbId_, items_, 0), 0);
    // The locked record 1 falls within both statements, so each is refused with 10024 and changes
    // nothing. The empty NAME and zero GRP are the values left unset by the inserts.
    EXPECT_EQ(Run("UPDATE ITEMS SET GRP = 1 ;"), 10024);
    EXPECT_EQ(Message(), "a record or the table is locked by another connection");
    EXPECT_EQ(Run("DELETE FROM ITEMS WHERE ID = 1 ;"), 10024);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1|0||0", "2|0||0", "3|0||0"}));

    // Deleting this connection's current record leaves the gap it left.
    ASSERT_EQ(qordbcli_LastRec_20(conn_, dbId_, items_, len_, &rec), 0);
    qordbcli_FreePtr_4(rec);
    ASSERT_EQ(qordbcli_PrevRec_20(conn_, dbId_, items_, len_, &rec), 0);
    qordbcli_FreePtr_4(rec);
    // LastRec then PrevRec made record 2 current. After the SQL delete removes it, NextRec from
    // the gap gives record 3.
    ASSERT_EQ(Run("DELETE FROM ITEMS WHERE ID = 2 ;"), 0);
    ASSERT_EQ(qordbcli_NextRec_20(conn_, dbId_, items_, len_, &rec), 0);
    EXPECT_EQ(Describe({std::string(static_cast<const char*>(rec), len_)}),
              std::vector<std::string>{"3|0||0"});
    qordbcli_FreePtr_4(rec);
}

}  // namespace
}  // namespace qordbtest

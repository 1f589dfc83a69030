// The engine's answers do not depend on the process locale: the same calls
// under "C" and under a Hungarian locale (decimal comma, other collation)
// give the same results.
#include <algorithm>
#include <clocale>

#include "EngineFixture.h"

namespace qordbtest {
namespace {

// Runs a few calls whose results a locale could change, on service `service`.
std::vector<std::string> Scenario(const qortest::FixtureService& fixture, const char* service) {
    // Each call adds one "label=return code" entry, so the order of calls fixes the positions the
    // test checks. For example, create is 0, add 1, the three puts 2–4, comma 5, login 6 and the
    // two opens 7 and 8. Adding or reordering a note shifts them.
    std::vector<std::string> seen;
    auto note = [&](int32_t rc, const std::string& what) {
        seen.push_back(what + "=" + std::to_string(rc));
    };
    note(qordb_admin_create_service(kServer, service, "ADMIN", "SECRET"), "create");
    qordb::ImageBuilder image;
    image.Table("PRICES")
        .Field("ID", 'l', 0, 'u')
        .Field("AMOUNT", 'F', 0, 'd')
        .Field("NAME", 'c', 16, 'd');
    std::string bytes = image.Build();
    int32_t dbId = 0;
    note(qordb_admin_add_database(kServer, service, "\xC1rlista", 0, bytes.data(),
                                  static_cast<int32_t>(bytes.size()), nullptr, 1, &dbId),
         "add");
    const char* names[] = {"ID", "AMOUNT", "NAME"};
    const char* rows[][3] = {
        {"1", "1.5", "\xC1rv\xEDz"}, {"2", "-2.25e3", "alma"}, {"3", "10", "Zebra"}};
    for (auto& row : rows) {
        note(qordb_admin_put_record_text(kServer, service, dbId, "prices", names, row, 3), "put");
    }
    // A decimal comma like the Hungarian locale's; the row must be refused the same way under "C".
    const char* comma[] = {"4", "1,5", "x"};
    note(qordb_admin_put_record_text(kServer, service, dbId, "prices", names, comma, 3), "comma");

    int32_t conn = 0;
    qordbcli_CreateDbHandler_4(&conn);
    LoginBlock b = fixture.Block("ADMIN", "SECRET", kServer, service);
    note(qordbcli_InitUserEx_8(conn, &b), "login");
    // Only the first byte, 0xE1 here and 0xC1 when the database was added, differs other than by
    // ASCII case.
    note(qordbcli_OpenDbExA_16(conn, dbId, "\xE1RLISTA", 0), "open lower-case accent");
    note(qordbcli_OpenDbExA_16(conn, dbId, "\xC1RLISTA", 0), "open");
    note(qordbcli_SetServerParam_12(conn, "NET_LOCK", "tRuE"), "set");
    char* value = nullptr;
    // The parameter is set with an upper-case name and mixed-case value and then read with a
    // lower-case name. The value goes into the entry, so any locale-dependent case mapping would
    // show up.
    int32_t rc = qordbcli_GetServerParam_12(conn, "net_lock", &value);
    note(rc, std::string("get ") + (value ? value : ""));
    qordbcli_FreePtr_4(value);
    int32_t next = 0;
    rc = qordbcli_GetNextId_12(conn, "\xE1rlista_prices_nextid", &next);
    note(rc, "seq " + std::to_string(next));
    for (const char* sql : {"UPDATE PRICES SET AMOUNT = 1.5 WHERE ID = 1 ;",
                            "SELECT * FROM PRICES WHERE AMOUNT = -2.25e3 ;",
                            "SELECT * FROM PRICES WHERE AMOUNT = 1,5 ;"}) {
        rc = qordbcli_SqlOperation_12(conn, sql, 71);
        char* text = nullptr;
        qordbcli_SqlGetResultText_8(conn, &text);
        note(rc, std::string(sql) + " " + (text ? text : ""));
        qordbcli_FreePtr_4(text);
    }
    for (const char* key : {"AMOUNT", "NAME"}) {
        // Records are then read in the order of this key.
        qordbcli_DefineKey_16(conn, dbId, image.TableId("PRICES"), image.FieldId("PRICES", key));
        void* rec = nullptr;
        std::string order;
        for (int32_t rc = qordbcli_FirstRec_20(conn, dbId, image.TableId("PRICES"),
                                               image.DataLen("PRICES"), &rec);
             rc == 0; rc = qordbcli_NextRec_20(conn, dbId, image.TableId("PRICES"),
                                               image.DataLen("PRICES"), &rec)) {
            // The first byte of each record stands for its ID here. With the comma row refused,
            // amounts -2250, 1.5 and 10 give the order "213".
            order += std::to_string(static_cast<const uint8_t*>(rec)[0]);
            qordbcli_FreePtr_4(rec);
        }
        seen.push_back(std::string(key) + " order " + order);
    }
    qordbcli_FreeDbHandler_4(conn);
    return seen;
}

TEST_F(Engine, AnswersDoNotDependOnTheLocale) {
    // Copied at once, because the string setlocale returns may be overwritten by later calls.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    std::vector<std::string> plain = Scenario(service_, "PLAIN");
    ASSERT_NE(std::setlocale(LC_ALL, "hu_HU.CP1250"), nullptr) << "LOCPATH lacks hu_HU.CP1250";
    // A second service name, because the first run's service already exists on the same server.
    std::vector<std::string> hungarian = Scenario(service_, "HUNGARIAN");
    // Put back before the checks, so that a failed expectation cannot leave the rest of the
    // process in the Hungarian locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(plain, hungarian);
    EXPECT_EQ(plain[5], "comma=10036");                   // "1,5" is no number in any locale
    EXPECT_EQ(plain[7], "open lower-case accent=10003");  // only ASCII letters fold
    // The two key orders are the last two entries.
    EXPECT_EQ(plain[plain.size() - 2], "AMOUNT order 213");
    EXPECT_EQ(plain.back(), "NAME order 321");  // bytewise: 'Z' < 'a' < 0xC1
    EXPECT_NE(std::find(plain.begin(), plain.end(),
                        "SELECT * FROM PRICES WHERE AMOUNT = -2.25e3 ; 1 row selected.=0"),
              plain.end());
}

}  // namespace
}  // namespace qordbtest

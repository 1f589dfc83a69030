// The SQL runner against a service (tests/fixtures/sql/exec.fixture):
// texts and script files run client-side and server-side, the progress
// callback, the results of the last statement, and delimited-text imports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "FailingAllocation.h"
#include "FixtureService.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "GenModules/QorCliStl/TransactionScope.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/AsciiText.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

// What the callback saw at each call.
struct Seen {
    RecFileImport* runner = nullptr;
    std::vector<std::string> calls;  // "status|message", or the message alone server-side
};

void Record(void* value) {
    Seen& seen = *static_cast<Seen*>(value);
    if (seen.runner->IsServerSide())
        seen.calls.push_back(seen.runner->GetResultMessage());
    else
        seen.calls.push_back(seen.runner->GetStatus() + "|" + seen.runner->GetResultMessage());
    throw std::runtime_error("dropped by the runner");
}

class RecFileImportTest : public testing::Test {
  protected:
    void SetUp() override {
        runner_.Attach(Map(), false);
        seen_.runner = &runner_;
        runner_.SetProgressCallback(&seen_, Record);
    }

    DbDescMap& Map() { return conn_.GetDbDescMap(); }
    Lines Items() const {
        return service_.Rows("SELECT ID, NAME, FLAG, PRICE FROM \"SHOP.ITEM\" ORDER BY ID");
    }
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = dir_.Path() + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    LibraryTexts texts_;
    FixtureService service_{"SQLEXEC", {QOR_FIXTURES "/sql/exec.fixture"}};
    QoConn& conn_ = service_.Connect("ADMIN", "SECRET");
    TempDir dir_;
    RecFileImport runner_;
    Seen seen_;
};

TEST_F(RecFileImportTest, AFailingStatementIsReportedAndTheRunGoesOn) {
    runner_.RunText(
        "insert into SHOP.ITEM (ID, NAME) values (1, 'dup');"
        "insert into SHOP.ITEM (ID, NAME, FLAG, PRICE) values (4, 'kiwi', 'd', 3.5);"
        "commit;");
    ASSERT_EQ(seen_.calls.size(), 3u);
    EXPECT_EQ(seen_.calls[0].substr(0, seen_.calls[0].find('|')), "INSERT:ERROR:10005");
    EXPECT_EQ(seen_.calls[1], "INSERT:SUCCESS:0|1 record inserted.");
    EXPECT_EQ(seen_.calls[2], "COMMIT:SUCCESS:0|Transaction commited.");
    EXPECT_EQ(runner_.GetStatements().size(), 3u);
    EXPECT_EQ(Items().back(), "4|kiwi|100|3.5");
}

// A statement that meets a damaged page inside the script's transaction:
// SQLite rolls the whole transaction back, so every later statement is
// refused with the same code instead of being committed on its own, and the
// ROLLBACK that ends the script succeeds. Nothing of the script is in the
// file, read with plain SQLite.
TEST(RecFileImportDamageTest, StatementsAfterADamagedPageAreRefusedUntilTheRollback) {
    LibraryTexts texts;
    FixtureService service("SQLEXEC", {QOR_FIXTURES "/sql/exec.fixture"});
    service.FlipBitInIndex("SHOP.LINE", "f1");  // ITEM_ID
    QoConn& conn = service.Connect("ADMIN", "SECRET");
    RecFileImport runner;
    runner.Attach(conn.GetDbDescMap(), false);
    Seen seen;
    seen.runner = &runner;
    runner.SetProgressCallback(&seen, Record);
    testing::internal::CaptureStderr();
    runner.RunText(
        "insert into SHOP.ITEM (ID, NAME) values (91, 'a');"
        "select * from SHOP.LINE where ITEM_ID = 1;"
        "insert into SHOP.ITEM (ID, NAME) values (92, 'b');"
        "rollback;");
    testing::internal::GetCapturedStderr();
    std::vector<std::string> statuses;
    for (const std::string& call : seen.calls)
        statuses.push_back(call.substr(0, call.find('|')));
    EXPECT_EQ(statuses, (std::vector<std::string>{"INSERT:SUCCESS:0", "SELECT:ERROR:10070",
                                                  "INSERT:ERROR:10070", "ROLLBACK:SUCCESS:0"}));
    EXPECT_EQ(service.Rows("SELECT ID FROM \"SHOP.ITEM\" ORDER BY ID"), (Lines{"1", "2", "3"}));
}

TEST_F(RecFileImportTest, ParseOutcomes) {
    // Blanks and comments only: nothing runs, nothing is reported.
    runner_.RunText(" -- nothing\n/* to do */ ");
    EXPECT_EQ(runner_.GetStatus(), "PARSER:SUCCESS:0");
    EXPECT_TRUE(seen_.calls.empty());
    // The last statement without its ";", and text the tokenizer refuses:
    // one report each, no statement of the text runs.
    const struct {
        const char* text;
        const char* status;
        const char* place;
    } refused[] = {
        {"delete from SHOP.ITEM", "PARSER:ERROR:2020", "Error row: 1 col: 1."},
        {"delete from SHOP.LINE;\r\n  delete from SHOP.ITEM", "PARSER:ERROR:2020",
         "Error row: 2 col: 3."},
        {"delete from SHOP.ITEM; delete from 'SHOP.LINE;", "PARSER:ERROR:2019", "Error row: 1"},
    };
    for (const auto& r : refused) {
        seen_.calls.clear();
        runner_.RunText(r.text);
        EXPECT_EQ(runner_.GetStatus(), r.status) << r.text;
        ASSERT_EQ(seen_.calls.size(), 1u) << r.text;
        EXPECT_NE(seen_.calls[0].find(r.place), std::string::npos) << seen_.calls[0];
        EXPECT_TRUE(runner_.GetStatements().empty()) << r.text;
    }
    EXPECT_EQ(Items().size(), 3u);
    EXPECT_EQ(service_.Rows("SELECT LID FROM \"SHOP.LINE\"").size(), 3u);
    // RunScript throws it on, keeping its text as the message.
    runner_.SetText("delete from 'SHOP.LINE;");
    EXPECT_EQ(ThrownCode([&] { runner_.RunScript(); }), 2019);
    EXPECT_NE(runner_.GetResultMessage().find("Error row: 1"), std::string::npos);
}

// No memory while a text is split is the run's failure 10016, reported as a
// text that does not parse is: one report, no statement of it runs.
TEST_F(RecFileImportTest, NoMemoryToSplitTheTextFailsTheRunAndRunsNothing) {
    const std::string text = "delete from SHOP.LINE; delete from SHOP.ITEM where ID = 1;";
    int failed = 0;
    for (int64_t allocations = 0;; ++allocations) {
        seen_.calls.clear();
        runner_.SetText(text);
        {
            FailingAllocation fail(allocations);
            runner_.Parse();
        }
        if (runner_.GetStatus() == "PARSER:SUCCESS:0")
            break;
        ++failed;
        EXPECT_EQ(runner_.GetStatus(), "PARSER:ERROR:10016") << allocations;
        EXPECT_EQ(seen_.calls.size(), 1u) << allocations;
        runner_.ExecuteStatements();
        EXPECT_EQ(seen_.calls.size(), 1u) << allocations;
    }
    EXPECT_GT(failed, 0);
    EXPECT_EQ(runner_.GetStatements().size(), 2u);
    EXPECT_EQ(Items().size(), 3u);
    EXPECT_EQ(service_.Rows("SELECT LID FROM \"SHOP.LINE\"").size(), 3u);
}

// Server-side, a text the tokenizer refuses fails the run with the
// tokenizer's code and text, as a statement the service refuses does;
// nothing of it is sent, and the one report shows the refusal, not the
// service's text of the statement before.
TEST_F(RecFileImportTest, ServerSideATextTheTokenizerRefusesFailsTheRun) {
    runner_.Attach(Map(), true);
    runner_.RunText("select * from SHOP.ITEM where ID = 1;");
    ASSERT_EQ(seen_.calls, (std::vector<std::string>{"1 row selected."}));
    const std::string sent = "SELECT * FROM SHOP.ITEM WHERE ID = 1 ; ";
    auto lastSent = [&] {
        char* text = nullptr;
        EXPECT_EQ(qordb_admin_last_sql(Map().GetHandler(), &text), 0);
        const std::string last = text ? text : "";
        qordbcli_FreePtr_4(text);
        return last;
    };
    const struct {
        const char* text;
        int32_t code;
        const char* said;  // a part of the refusal's text
    } refused[] = {
        {"delete from SHOP.LINE; delete from SHOP.ITEM", 2020, "Error row: 1 col: 24."},
        {"delete from SHOP.LINE; delete from 'SHOP.ITEM;", 2019, "SHOP.ITEM;"},
        {"delete from SHOP.LINE; commit", 2027, "commit..."},
    };
    for (const auto& r : refused) {
        seen_.calls.clear();
        std::string thrown;
        try {
            runner_.RunText(r.text);
        } catch (const QorExceptBase& e) {
            EXPECT_EQ(e.GetErrCode(), r.code) << r.text;
            thrown = e.what();
        }
        EXPECT_NE(thrown.find(r.said), std::string::npos) << r.text << ": " << thrown;
        ASSERT_EQ(seen_.calls.size(), 1u) << r.text;
        EXPECT_EQ(seen_.calls[0], thrown) << r.text;
        EXPECT_EQ(runner_.GetResultMessage(), thrown) << r.text;
        EXPECT_EQ(lastSent(), sent) << r.text;
    }
    // No memory to split the text, wherever it runs out.
    const std::string text = "delete from SHOP.LINE where LID = 11;";
    int failed = 0;
    for (int64_t allocations = 0;; ++allocations) {
        seen_.calls.clear();
        int32_t code = 0;
        {
            FailingAllocation fail(allocations);
            try {
                runner_.RunText(text);
            } catch (const QorExceptBase& e) {
                code = e.GetErrCode();
            } catch (const std::bad_alloc&) {
                code = -1;  // past the split: while the statement is sent
            }
        }
        if (!runner_.GetStatements().empty())
            break;
        ++failed;
        EXPECT_EQ(code, 10016) << allocations;
        EXPECT_LE(seen_.calls.size(), 1u) << allocations;
        EXPECT_EQ(lastSent(), sent) << allocations;
    }
    EXPECT_GT(failed, 1);
}

// Wherever a password stands (after IDENTIFIED BY, by the bytes of the text,
// whatever tokens they make), no message shows it, client-side, server-side
// or from a nested script, the runner keeps none of it, and the service
// records none of it. Each rule on the bytes has a row that only it
// protects: the second word of a password is marked by that rule alone (the
// tokenizer marks the word right after BY, which the rule always covers), and
// after an unclosed quote the tokenizer sees no IDENTIFIED BY at all.
TEST_F(RecFileImportTest, NoMessageShowsAPasswordAndTheRunnerKeepsNone) {
    const std::string secret = "SECRET9";
    const struct {
        std::string text;
        const char* shown;  // a part of the text a message shows
    } cases[] = {
        // An unclosed quote or quoted name swallows the password.
        {"PRINT 'oops;\nALTER USER kezelo IDENTIFIED BY secret9;", "ALTER USER kezelo IDENTIFIED"},
        {"CREATE USER \"zed IDENTIFIED BY secret9;", "zed IDENTIFIED BY"},
        // An unclosed quote in the password, also after an escaped quote.
        {"ALTER USER kezelo IDENTIFIED BY 'secret9;", nullptr},
        {"ALTER USER kezelo IDENTIFIED BY 'top\\'secret9;", nullptr},
        // A password of two words; comments between IDENTIFIED and BY.
        {"ALTER USER kezelo IDENTIFIED BY top secret9;", nullptr},
        {"ALTER USER kezelo IDENTIFIED/* c */BY secret9;", nullptr},
        {"ALTER USER kezelo IDENTIFIED --c\nBY secret9;", nullptr},
        // Lower case, without the ";".
        {"alter user kezelo identified by secret9", nullptr},
        // Other statements whose errors show their words.
        {"DELETE FROM SHOP.ITEM WHERE identified BY secret9;", "BYIDENTIFIED"},
        {"GRANT IDENTIFIED BY secret9 TO admin;", "not found: IDENTIFIED BY"},
        // The password to its statement's end, not to its first blank.
        {"CREATE USER zed IDENTIFIED BY top secret9;", "Cannot create user: zed"},
        {"CREATE USER zed IDENTIFIED BY (secret9);", "Cannot create user: zed"},
        // IDENTIFIED in any case; a comment between IDENTIFIED and BY.
        {"create user zed identified by top secret9;", "Cannot create user: zed"},
        {"CREATE USER zed IDENTIFIED /* c */ BY top secret9;", "Cannot create user: zed"},
        {"CREATE USER zed IDENTIFIED --c\nBY top secret9;", "Cannot create user: zed"},
        // A ";" in a comment after BY ends no password (the tokenizer, after
        // the unclosed quote, reads the text as one quoted text).
        {"PRINT 'oops;\nCREATE USER zed IDENTIFIED BY /* ; */ secret9;", "CREATE USER zed"},
        {"PRINT 'oops;\nCREATE USER zed IDENTIFIED BY /* a * ; */ secret9;", "CREATE USER zed"},
        {"PRINT 'oops;\nCREATE USER zed IDENTIFIED BY -- x;\nsecret9;", "CREATE USER zed"},
        // A backslash keeps a quote of the password open.
        {"PRINT 'oops;\nCREATE USER zed IDENTIFIED BY 'a\\';secret9';", nullptr},
        // A word that runs on past the password's ";" is the password's whole,
        // in the messages and in the text the runner keeps.
        {"CREATE USER zed IDENTIFIED BY top a\\;secret9;", "Cannot create user: zed"},
        // Quoted passwords holding a ";", sent to the service quoted again.
        {"CREATE USER zed IDENTIFIED BY 'a;secret9';", nullptr},
        {"CREATE USER zed IDENTIFIED BY 'a\\';secret9';", nullptr},
    };
    auto check = [&](const std::string& text, const std::string& mode,
                     const std::function<void()>& run) {
        seen_.calls.clear();
        std::string outputs;
        try {
            run();
        } catch (const QorExceptBase& e) {
            outputs = e.what();
        }
        for (const std::string& call : seen_.calls)
            outputs += "\n" + call;
        outputs += "\n" + runner_.GetResultMessage();
        std::string kept = runner_.GetText();
        for (const SqlStatement& statement : runner_.GetStatements())
            for (const SqlToken& token : statement)
                kept += " " + token.text;
        const std::string where = mode + ": " + text;
        // In any case: names and values are often shown upper-cased. Every
        // byte is looked at, those after the zero bytes of a wiped password
        // too.
        auto upper = [](const std::string& bytes) { return platform::AsciiUpper(bytes); };
        EXPECT_EQ(upper(outputs).find(secret), std::string::npos) << where << "\n" << outputs;
        EXPECT_EQ(upper(kept).find(secret), std::string::npos) << where;
        char* recorded = nullptr;
        EXPECT_EQ(qordb_admin_last_sql(Map().GetHandler(), &recorded), 0);
        EXPECT_EQ(upper(recorded ? recorded : "").find(secret), std::string::npos) << where << "\n"
                                                                                   << recorded;
        qordbcli_FreePtr_4(recorded);
        return outputs;
    };
    for (const auto& c : cases) {
        runner_.Attach(Map(), false);
        std::string outputs = check(c.text, "client", [&] { runner_.RunText(c.text); });
        const std::string script = File("script.sql", c.text);
        outputs += check(c.text, "nested", [&] { runner_.RunText("@ '" + script + "';"); });
        runner_.Attach(Map(), true);
        const std::string server = check(c.text, "server", [&] { runner_.RunText(c.text); });
        // The rest of the text is shown: by the messages of client-side and
        // nested runs, and by a server-side run's refusal from the tokenizer.
        if (c.shown) {
            EXPECT_NE(outputs.find(c.shown), std::string::npos) << c.text << "\n" << outputs;
            if (server.find("Error row:") != std::string::npos) {
                EXPECT_NE(server.find(c.shown), std::string::npos) << c.text << "\n" << server;
            }
        }
    }
    // Without IDENTIFIED BY nothing is left out.
    runner_.Attach(Map(), false);
    runner_.RunText("PRINT 'secret9;");
    EXPECT_NE(runner_.GetResultMessage().find("secret9;"), std::string::npos);
    EXPECT_NE(runner_.GetText().find("secret9;"), std::string::npos);
}

// A COMMIT the service refuses leaves "SQL" open and the runner's: its
// ROLLBACK ends it.
TEST_F(RecFileImportTest, ARefusedCommitStaysTheRunners) {
    runner_.SetProgressCallback(nullptr, nullptr);
    runner_.RunText("insert into SHOP.ITEM (ID, NAME) values (4, 'kiwi');");
    ASSERT_EQ(qordb_admin_inject("_EndTransaction@8", 10054, 1), 0);
    runner_.RunText("commit;");
    EXPECT_EQ(runner_.GetStatus(), "COMMIT:ERROR:10054");
    runner_.RunText("rollback;");
    EXPECT_EQ(runner_.GetStatus(), "ROLLBACK:SUCCESS:0");
    EXPECT_EQ(runner_.GetResultMessage(), "Transaction aborted.");
    EXPECT_EQ(qordbcli_BeginTransaction_16(Map().GetHandler(), "CALLER", 0, 0), 0);
    EXPECT_EQ(qordbcli_EndTransaction_8(Map().GetHandler(), 1), 0);
    EXPECT_EQ(Items().size(), 3u);
}

TEST_F(RecFileImportTest, ScriptFilesRunWithEitherLineEnd) {
    for (const char* end : {"\n", "\r\n"}) {
        const std::string e = end;
        const std::string path = File(
            "script.sql", "-- prices" + e + "update SHOP.ITEM set PRICE = 8 where ID = 3;" + e +
                              "/* a comment */ update SHOP.ITEM set PRICE = 9 where ID = 2;" + e +
                              "-- done" + e + "commit;" + e);
        seen_.calls.clear();
        RecFileImport script;
        script.SetProgressCallback(&seen_, Record);
        seen_.runner = &script;
        script.Open(path, Map(), "");
        EXPECT_EQ(seen_.calls, (std::vector<std::string>{"UPDATE:SUCCESS:0|1 record updated.",
                                                         "UPDATE:SUCCESS:0|1 record updated.",
                                                         "COMMIT:SUCCESS:0|Transaction commited."}))
            << "line end " << (e.size() == 2 ? "CR LF" : "LF");
        EXPECT_EQ(script.GetFileName(), path);
    }
    EXPECT_EQ(Items(), (Lines{"1|apple|97|1.5", "2|pear|98|9.0", "3|plum|99|8.0"}));
    EXPECT_EQ(ThrownCode([&] { runner_.Open(File("empty.sql", ""), Map(), ""); }), 10011);
    EXPECT_EQ(ThrownCode([&] { runner_.Open(dir_.Path() + "missing.sql", Map(), ""); }), 10011);
    // Only regular files, which end, of at most 64 MiB; for imports too.
    ASSERT_EQ(mkfifo((dir_.Path() + "fifo").c_str(), 0600), 0);
    {
        std::ofstream big(dir_.Path() + "big.sql", std::ios::binary);
        big.seekp(RecFileImport::kMaxFileSize);
        big.put(';');
    }
    for (const std::string& path :
         {dir_.Path(), dir_.Path() + "fifo", std::string("/dev/zero"), dir_.Path() + "big.sql"}) {
        EXPECT_FALSE(runner_.LoadFile(path)) << path;
        EXPECT_EQ(ThrownCode([&] { runner_.Open(path, Map(), ""); }), 10011) << path;
        EXPECT_EQ(ThrownCode([&] { runner_.Open(path, Map(), "SHOP.ITEM"); }), 10011) << path;
    }
}

TEST_F(RecFileImportTest, ResultsOfTheLastStatement) {
    runner_.RunText("select NAME, PRICE as P from SHOP.ITEM where ID = 2;");
    EXPECT_EQ(runner_.GetStatus(), "SELECT:SUCCESS:0");
    EXPECT_EQ(runner_.GetResultMessage(), "1 row selected.");
    ASSERT_EQ(runner_.GetSelectList().size(), 2u);
    EXPECT_EQ(runner_.GetSelectList()[1].alias, "P");
    RecView& view = runner_.GetResultView();
    ASSERT_TRUE(view.NextRow());
    EXPECT_EQ(view.GetTable("ITEM").GetFld("NAME").GetString(), "pear");
    // A statement without a table keeps the last result table.
    runner_.RunText("commit;");
    RecStoreTab table = runner_.GetResultTable();
    EXPECT_EQ(table.GetRowCount(), 1);
}

// The result view outlives the run that filled it: a database it has no
// copy of yet comes from the runner's map, not from the finished run's.
TEST_F(RecFileImportTest, TheResultViewReachesDatabasesAfterTheRun) {
    runner_.RunText("select NAME from SHOP.ITEM where ID = 1;");
    RecView& view = runner_.GetResultView();
    EXPECT_STREQ(view.GetDbDesc("SYSDB").GetDbName(), "SYSDB");
    runner_.RunText("select NAME from SHOP.ITEM where ID = 2;");
    EXPECT_STREQ(runner_.GetResultView().GetDbDesc("sysdb").GetDbName(), "SYSDB");
    EXPECT_EQ(ThrownCode([&] { runner_.GetResultView().GetDbDesc("NOSUCH"); }), 2000);
}

// Records each statement's status and the stored rows of its result table.
void RecordTable(void* value) {
    Seen& seen = *static_cast<Seen*>(value);
    RecStoreTab table = seen.runner->GetResultTable();
    std::string ids;
    for (int32_t i = 0; i < table.GetRowCount(); ++i) {
        table.SetRowIndex(i);
        ids += " " + table.GetFld("ID").GetString();
    }
    seen.calls.push_back(seen.runner->GetStatus() + ":" + ids);
}

TEST_F(RecFileImportTest, EachStatementOnATableStartsFromAClearResult) {
    // Writes of one table, each reporting only the rows it found itself.
    runner_.SetProgressCallback(&seen_, RecordTable);
    runner_.RunText(
        "update SHOP.ITEM set PRICE = 9 where NAME >= 'p';"
        "delete from SHOP.ITEM where ID = 9;"
        "insert into SHOP.ITEM (ID, NAME, FLAG, PRICE) values (5, 'fig', 'f', 4);"
        "delete from SHOP.ITEM where ID = 5;"
        "update SHOP.ITEM set PRICE = 1 where ID <= 1;"
        "insert into SHOP.ITEM (ID, NAME, FLAG, PRICE) values (6, 'lime', 'l', 2);"
        "commit;");
    EXPECT_EQ(seen_.calls, (std::vector<std::string>{"UPDATE:SUCCESS:0: 2 3",
                                                     "DELETE:SUCCESS:0:", "INSERT:SUCCESS:0:",
                                                     "DELETE:SUCCESS:0:", "UPDATE:SUCCESS:0: 1",
                                                     "INSERT:SUCCESS:0:", "COMMIT:SUCCESS:0:"}));
    EXPECT_EQ(Items(),
              (Lines{"1|apple|97|1.0", "2|pear|98|9.0", "3|plum|99|9.0", "6|lime|108|2.0"}));
}

TEST_F(RecFileImportTest, ServerSideSendsTokensQuotedAgainAndStopsAtTheFirstFailure) {
    runner_.Attach(Map(), true);
    runner_.RunText(
        "insert into SHOP.ITEM values (5, 'a\\\\b', 'y', -2);"
        "insert into SHOP.ITEM values (4, 'it\\'s; -- not SQL', 'x', 1.25);"
        "select * from SHOP.ITEM where NAME = 'it\\'s; -- not SQL';");
    EXPECT_EQ(seen_.calls, (std::vector<std::string>{"1 record inserted.", "1 record inserted.",
                                                     "1 row selected."}));
    char* text = nullptr;
    ASSERT_EQ(qordb_admin_last_sql(Map().GetHandler(), &text), 0);
    EXPECT_STREQ(text, "SELECT * FROM SHOP.ITEM WHERE NAME = 'it\\'s; -- not SQL' ; ");
    qordbcli_FreePtr_4(text);
    RecStoreTab result = runner_.GetResultTable();
    ASSERT_EQ(result.GetRowCount(), 1);
    result.MoveRow(0);
    EXPECT_EQ(result.GetFld("NAME").GetString(), "it's; -- not SQL");
    EXPECT_EQ(Items()[3], "4|it's; -- not SQL|120|1.25");
    EXPECT_EQ(Items()[4], "5|a\\b|121|-2.0");
    EXPECT_EQ(ThrownCode([&] { runner_.GetStatus(); }), 10038);
    EXPECT_EQ(ThrownCode([&] { runner_.GetResultView(); }), 10038);
    EXPECT_TRUE(runner_.GetSelectList().empty());

    // A token that would not stay what it is on the service is refused
    // before its statement is sent.
    for (const char* sql : {"delete from SHOP.LINE where LID = 1'1;",
                            "update SHOP.ITEM set NAME = SUBSTR(NAME, 1, 2);"}) {
        seen_.calls.clear();
        EXPECT_EQ(ThrownCode([&] {
                      runner_.RunText(std::string("delete from SHOP.LINE where LID = 31;") + sql);
                  }),
                  2027)
            << sql;
        EXPECT_EQ(seen_.calls.size(), 1u) << sql;
        ASSERT_EQ(qordb_admin_last_sql(Map().GetHandler(), &text), 0);
        EXPECT_STREQ(text, "DELETE FROM SHOP.LINE WHERE LID = 31 ; ");
        qordbcli_FreePtr_4(text);
    }
    EXPECT_EQ(service_.Rows("SELECT LID FROM \"SHOP.LINE\" ORDER BY LID"), (Lines{"11", "12"}));

    // The first failure ends the run: the third statement is never sent.
    seen_.calls.clear();
    EXPECT_EQ(ThrownCode([&] {
                  runner_.RunText(
                      "delete from SHOP.LINE where LID = 11;"
                      "select NAME from SHOP.ITEM;"
                      "delete from SHOP.LINE where LID = 12;");
              }),
              10057);
    EXPECT_EQ(seen_.calls, (std::vector<std::string>{"1 record deleted."}));
    EXPECT_EQ(service_.Rows("SELECT LID FROM \"SHOP.LINE\" ORDER BY LID"), (Lines{"12"}));
}

TEST_F(RecFileImportTest, TheRunnersTransactionSpansItsRunsAndNoOtherIsEnded) {
    runner_.SetProgressCallback(nullptr, nullptr);
    runner_.RunText("insert into SHOP.ITEM (ID, NAME) values (4, 'kiwi');");
    EXPECT_EQ(Items().size(), 3u);  // not committed yet
    runner_.RunText("commit;");
    EXPECT_EQ(runner_.GetStatus(), "COMMIT:SUCCESS:0");
    EXPECT_EQ(runner_.GetResultMessage(), "Transaction commited.");
    EXPECT_EQ(Items().size(), 4u);

    // Another runner's COMMIT leaves this runner's "SQL" alone.
    runner_.RunText("delete from SHOP.ITEM where ID = 4;");
    RecFileImport other;
    other.Attach(Map(), false);
    other.RunText("commit;");
    EXPECT_EQ(other.GetStatus(), ":SUCCESS:0");
    EXPECT_EQ(other.GetResultMessage(), "");
    runner_.RunText("rollback;");
    EXPECT_EQ(runner_.GetResultMessage(), "Transaction aborted.");
    EXPECT_EQ(Items().size(), 4u);

    // Attached to another connection, the runner no longer owns the first
    // one's "SQL" (left to be rolled back when that one disconnects).
    QoConn& second = service_.Connect("ADMIN", "SECRET");
    runner_.RunText("delete from SHOP.ITEM where ID = 4;");
    runner_.Attach(second.GetDbDescMap(), false);
    runner_.RunText("commit;");
    EXPECT_EQ(runner_.GetStatus(), ":SUCCESS:0");
    EXPECT_EQ(Items().size(), 4u);
}

TEST_F(RecFileImportTest, OnceTheCallerEndsTheRunnersTransactionItIsNoLongerTheRunners) {
    runner_.SetProgressCallback(nullptr, nullptr);
    // The caller commits the runner's "SQL" and begins its own of the same
    // name: the runner's writes join it, and its ROLLBACK ends nothing.
    runner_.RunText("insert into SHOP.ITEM (ID, NAME) values (4, 'kiwi');");
    Map().EndTransaction(true);
    {
        TransactionScope callers(Map(), "SQL", QOR_HERE);
        runner_.RunText("delete from SHOP.ITEM where ID = 4; rollback;");
        EXPECT_EQ(runner_.GetStatus(), ":SUCCESS:0");
        EXPECT_EQ(runner_.GetResultMessage(), "");
        callers.Commit();
    }
    EXPECT_EQ(Items().size(), 3u);

    // The caller ends it and begins nothing: the runner's next write asks for
    // "SQL" again, so its ROLLBACK undoes that write.
    runner_.RunText("insert into SHOP.ITEM (ID, NAME) values (5, 'lime');");
    Map().EndTransaction(true);
    runner_.RunText("insert into SHOP.ITEM (ID, NAME) values (6, 'fig'); rollback;");
    EXPECT_EQ(runner_.GetResultMessage(), "Transaction aborted.");
    EXPECT_EQ(Items().back(), "5|lime|0|0.0");
}

TEST_F(RecFileImportTest, NoClearPasswordStaysWithTheRunner) {
    const std::string text =
        "create user joe identified by Secret1; alter user joe identified by 'Secret2';";
    runner_.RunText(text);
    ASSERT_EQ(seen_.calls.size(), 2u);
    EXPECT_EQ(seen_.calls[1], " USER:SUCCESS:0|User joe altered!") << seen_.calls[0];
    auto clear = [&](const std::string& where) {
        EXPECT_EQ(where.find("Secret"), std::string::npos) << where;
        EXPECT_EQ(where.find("SECRET1"), std::string::npos) << where;
    };
    clear(runner_.GetText());
    EXPECT_EQ(runner_.GetText().substr(0, 30), text.substr(0, 30));
    for (const SqlStatement& statement : runner_.GetStatements())
        for (const SqlToken& token : statement)
            clear(token.text);
    // A run that throws (server-side, where the stand-in refuses the statement).
    runner_.Attach(Map(), true);
    EXPECT_EQ(ThrownCode([&] { runner_.RunText(text); }), 10057);
    clear(runner_.GetText());
    char* recorded = nullptr;
    ASSERT_EQ(qordb_admin_last_sql(Map().GetHandler(), &recorded), 0);
    EXPECT_STREQ(recorded, "CREATE user joe identified BY ; ");
    qordbcli_FreePtr_4(recorded);
    // A password that cannot be sent is not shown either.
    std::string refused;
    try {
        runner_.RunText("alter user joe identified by Se'cret3;");
    } catch (const QorExceptBase& e) {
        refused = e.what();
    }
    EXPECT_NE(refused.find("column 38."), std::string::npos) << refused;
    EXPECT_EQ(refused.find("Se'cret3"), std::string::npos) << refused;
}

TEST_F(RecFileImportTest, DelimitedImports) {
    struct Case {
        std::string text;
        Lines added;  // rows after the fixture's three
    } cases[] = {
        // Records by counting values, whatever the lines; CR LF ends one value.
        {"4,kiwi,d,3.5\r\n5,fig,e,1\r\n", {"4|kiwi|100|3.5", "5|fig|101|1.0"}},
        {"4,kiwi\nd,3.5\n5\nfig,e,1", {"4|kiwi|100|3.5", "5|fig|101|1.0"}},
        // Quotes switch quoting and are dropped; the escape takes the next character.
        {"4,\"a,b\",d,2\n5,c\\,d,\\\",0\n", {"4|a,b|100|2.0", "5|c,d|34|0.0"}},
        // An empty value and blank last lines.
        {"4,,d,2\n\n", {"4||100|2.0"}},
        // Numbers with a sign, an exponent, or none at all.
        {"+4,kiwi,d,\n5,fig,e,-1.5e1\n", {"4|kiwi|100|0.0", "5|fig|101|-15.0"}},
    };
    for (const Case& c : cases) {
        RecFileImport import;
        import.Open(File("items.csv", c.text), Map(), "shop.ITEM");
        Lines rows = Items();
        rows.erase(rows.begin(), rows.begin() + 3);
        EXPECT_EQ(rows, c.added) << c.text;
        EXPECT_EQ(import.GetTarget(), "ITEM");
        runner_.RunText(
            "delete from SHOP.ITEM where ID = 4; delete from SHOP.ITEM where ID = 5; "
            "commit;");
    }
}

TEST_F(RecFileImportTest, AFailingImportRollsBackAndNamesTheRecordAndField) {
    struct Case {
        std::string text, target;
        int32_t code;
        std::string named;  // a part of the error's text
    } cases[] = {
        {"4,kiwi,d,3.5\n5,fig\n", "SHOP.ITEM", 2008, "SHOP.ITEM, 2, FLAG"},
        // A text its field cannot hold, a number field given other than
        // wholly a number it holds.
        {"4,kiwi,d,3.5\n5,fig,xyz,1\n", "SHOP.ITEM", 2004, "SHOP.ITEM, 2, FLAG, xyz"},
        {"4,kiwi,d,abc\n", "SHOP.ITEM", 2004, "SHOP.ITEM, 1, PRICE, abc"},
        {"4,kiwi,d,1\n5x,fig,e,1\n", "SHOP.ITEM", 2004, "SHOP.ITEM, 2, ID, 5x"},
        {"4294967296,kiwi,d,1\n", "SHOP.ITEM", 2004, "SHOP.ITEM, 1, ID, 4294967296"},
        {"4,kiwi,d,1e999\n", "SHOP.ITEM", 2004, "SHOP.ITEM, 1, PRICE, 1e999"},
        {"4,kiwi,d,3.5\n1,again,e,1\n", "SHOP.ITEM", 10005, ""},
        {"4,kiwi,d,3.5\n", "ITEM", 2000, ""},
        {"4,kiwi,d,3.5\n", "NOSUCH.ITEM", 2000, ""},
        {"4,kiwi,d,3.5\n", "SHOP.NOSUCH", 2002, ""},
    };
    for (const Case& c : cases) {
        RecFileImport import;
        std::string text;
        try {
            import.Open(File("items.csv", c.text), Map(), c.target);
        } catch (const QorExceptBase& e) {
            EXPECT_EQ(e.GetErrCode(), c.code) << c.text << e.what();
            text = e.what();
        }
        EXPECT_NE(text.find(c.named), std::string::npos) << c.text << "|" << text;
        EXPECT_EQ(Items().size(), 3u) << c.text;
    }
    // Nothing of a failed import stays open: a new one runs.
    RecFileImport import;
    import.Open(File("items.csv", "4,kiwi,d,3.5\n"), Map(), "SHOP.ITEM");
    EXPECT_EQ(Items().size(), 4u);
}

}  // namespace
}  // namespace qortest

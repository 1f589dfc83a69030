// The transaction scope on a connection's database map: committed work
// stays; work of a scope left by an error is rolled back, and the error that
// left it is the one that propagates even when the rollback fails too. A lazy
// scope begins at its first Begin; without a location it begins and ends
// through the map's or the table's own calls and raises as they do.
#include "GenModules/QorCliStl/TransactionScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "ConnectionFixture.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

class TransactionScopeTest : public qortest::ConnectionTest {
  protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        service_.AddDatabase("CAR", qordb::ImageBuilder().Table("VEHICLE").Field("ID", 'l', 0, 'u'),
                             {1, 0, 0, 0});
        ASSERT_TRUE(conn_.Connect(qortest::kService, "ADMIN", "SECRET"));
        ASSERT_TRUE(Map().LoadAll());
    }
    void TearDown() override {
        conn_.Disconnect();
        ConnectionTest::TearDown();
    }
    DbDescMap& Map() { return conn_.GetDbDescMap(); }
    void Insert(int32_t id) {
        DbDesc db = Map().GetDbDesc("CAR");
        RecTable vehicles(db, "VEHICLE");
        vehicles.GetFld("ID").SetLong(id);
        vehicles.NewRec();
    }
    int32_t Count() {
        DbDesc db = Map().GetDbDesc("CAR");
        return db.GetCount("VEHICLE");
    }

    QoConn conn_;
};

TEST_F(TransactionScopeTest, CommittedWorkStaysAndUnfinishedWorkIsRolledBack) {
    {
        TransactionScope transaction(Map(), "KEPT", QOR_HERE);
        Insert(1);
        transaction.Commit();
        EXPECT_FALSE(transaction.IsOpen());
    }
    {
        TransactionScope transaction(Map(), "DROPPED", QOR_HERE);
        Insert(2);
    }
    EXPECT_EQ(Count(), 1);
}

TEST_F(TransactionScopeTest, TheFirstErrorPropagatesWhenTheRollbackFailsToo) {
    // case: the rollback's own answer (0: it works; 10054: it fails too)
    for (int32_t rollback : {0, 10054}) {
        try {
            TransactionScope transaction(Map(), "WORK", QOR_HERE);
            Insert(3);
            if (rollback != 0) {
                ASSERT_EQ(qordb_admin_inject("_EndTransaction@8", rollback, 1), 0);
            }
            throw std::runtime_error("the work failed");
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the work failed") << rollback;
        }
        qordb_admin_reset();
        EXPECT_EQ(Count(), rollback == 0 ? 0 : 1) << rollback;
        if (rollback != 0)
            Map().CallEndTransaction(false);
    }
}

TEST_F(TransactionScopeTest, ARefusedBeginOrCommitRaisesWithTheTransactionsName) {
    struct Case {
        const char* exportName;
        const char* step;
    } cases[] = {{"_BeginTransaction@16", "BeginTransaction"},
                 {"_EndTransaction@8", "EndTransaction"}};
    for (const Case& c : cases) {
        ASSERT_EQ(qordb_admin_inject(c.exportName, 10054, 1), 0);
        try {
            TransactionScope transaction(Map(), "WORK", QOR_HERE);
            Insert(4);
            transaction.Commit();
            ADD_FAILURE() << c.exportName;
        } catch (const DbDescError& e) {
            EXPECT_EQ(e.GetErrCode(), 10054);
            EXPECT_EQ(e.GetArgs(), StrVector("WORK") << c.step);
        }
        qordb_admin_reset();
        EXPECT_EQ(Count(), 0) << c.exportName;
    }
}

TEST_F(TransactionScopeTest, AJoiningScopeLeavesAnOpenTransactionToItsOwner) {
    TransactionScope outer(Map(), "OUTER", QOR_HERE);
    {
        DbDesc car = Map().GetDbDesc("CAR");
        TransactionScope joined(car, "INNER", QOR_HERE, {.join = true});
        EXPECT_FALSE(joined.IsOpen());
        Insert(5);
        // Without the join flag the open transaction refuses a second one.
        EXPECT_TRUE(qortest::ThrowsCode([&] { TransactionScope inner(car, "INNER", QOR_HERE); },
                                        10023, StrVector("INNER") << "BeginTransaction"));
    }
    EXPECT_TRUE(outer.IsOpen());
    outer.Commit();  // fails if the joining scope ended the transaction
    EXPECT_EQ(Count(), 1);
}

TEST_F(TransactionScopeTest, ALazyScopeBeginsAtItsFirstBeginAndJoinsOnlyWhileAnotherIsOpen) {
    {
        TransactionScope step(
            Map(), "STEP", QOR_HERE,
            {.join = true, .lazy = true, .calls = TransactionOptions::Calls::Own});
        EXPECT_FALSE(step.IsOpen());
        {
            // Refused with 10023 had the lazy scope begun already.
            TransactionScope outer(Map(), "OUTER", QOR_HERE);
            EXPECT_FALSE(step.Begin());
            Insert(6);
            outer.Commit();
        }
        // Asked again once the other one ended: this scope begins its own.
        EXPECT_TRUE(step.Begin());
        EXPECT_FALSE(step.Begin());
        Insert(7);
    }
    EXPECT_EQ(Count(), 1);
}

TEST_F(TransactionScopeTest, ThroughTheMapOrATableARefusalRaisesAsTheirOwnCallsDo) {
    DbDesc car = Map().GetDbDesc("CAR");
    RecTable vehicles(car, "VEHICLE");
    struct Case {
        bool table;
        const char* exportName;
        const char* file;  // where the map's or the description's own call raises
        StrVector args;
    } cases[] = {
        {false, "_BeginTransaction@16", "DbDescMap.cpp", StrVector()},
        {false, "_EndTransaction@8", "DbDescMap.cpp", StrVector()},
        {true, "_BeginTransaction@16", "DbDescServer.cpp", StrVector("WORK")},
        {true, "_EndTransaction@8", "DbDescServer.cpp", StrVector()},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(qordb_admin_inject(c.exportName, 10054, 1), 0);
        StrVector args;
        ExceptLocation where;
        EXPECT_EQ(qortest::ThrownCode(
                      [&] {
                          const TransactionOptions own{.calls = TransactionOptions::Calls::Own};
                          auto transaction = c.table ? std::make_unique<TransactionScope>(
                                                           vehicles, "WORK", QOR_HERE, own)
                                                     : std::make_unique<TransactionScope>(
                                                           Map(), "WORK", QOR_HERE, own);
                          Insert(8);
                          transaction->Commit();
                      },
                      &args, &where),
                  10054)
            << c.exportName << c.table;
        EXPECT_EQ(args, c.args) << c.exportName << c.table;
        EXPECT_EQ(where.File(), c.file) << c.exportName << c.table;
        qordb_admin_reset();
        EXPECT_EQ(Count(), 0) << c.exportName << c.table;
    }
}

}  // namespace

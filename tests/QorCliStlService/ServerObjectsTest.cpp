// Record locks between connections, blobs (at once and queued for the next
// write), bookmarks and cursors through the client library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "ServiceFixture.h"
#include "TestSupport.h"
#include "qordbcli/qordbcli_admin.h"

using qortest::ThrowsCode;

namespace {

class ServerObjectsTest : public qortest::ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        db = &service_.Open(service_.Login(), "TESTDB");
        AddItems({{1, 10, "a"}, {2, 20, "b"}, {3, 10, "c"}});
    }
    // Makes the ITEMS record with the ID current on a DbDesc.
    static void GoTo(DbDesc& d, int id) {
        d.ClearRecord("ITEMS");
        d.SetFieldValue(std::to_string(id), "ITEMS", "ID");
        ASSERT_TRUE(d.FindRecByKey("ITEMS", "ID"));
    }
    std::string Blob(int32_t blobId) {
        QorBuf data;
        if (!db->FindBlob(blobId, data))
            return "(none)";
        return std::string(data.GetData() ? data.GetData() : "", data.GetSize());
    }
    int32_t Field(const char* field) { return std::stoi(db->GetFieldValue("ITEMS", field)); }

    DbDesc* db = nullptr;
};

TEST_F(ServerObjectsTest, RecordLocksBetweenConnections) {
    DbDesc& bob = service_.Open(service_.Login("BOB", "BOB"), "TESTDB");
    GoTo(*db, 2);
    GoTo(bob, 2);
    std::string holder = "unchanged";
    EXPECT_TRUE(db->LockRecord("ITEMS", 1, holder));
    EXPECT_TRUE(db->LockRecord("ITEMS", 1, holder));  // again by its holder
    EXPECT_EQ(holder, "unchanged");
    EXPECT_FALSE(bob.LockRecord("ITEMS", 1, holder));
    EXPECT_EQ(holder, "ADMIN");
    EXPECT_TRUE(bob.WhoMadeLock("ITEMS", 1, holder));
    // The holder's record cannot be changed by the other connection.
    bob.SetFieldValue("x", "ITEMS", "NAME");
    EXPECT_TRUE(ThrowsCode([&] { bob.ModRec("ITEMS", false); }, 10024, StrVector("ITEMS")));
    QoVector<LockListEntry> locks;
    db->GetLockList(locks);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].dbId, db->GetDbId());
    EXPECT_EQ(locks[0].tableId, 10000);
    EXPECT_EQ(locks[0].holderConn, db->GetConnHandle());
    EXPECT_FALSE(bob.UnlockRecord("ITEMS", 1));
    EXPECT_TRUE(db->UnlockRecord("ITEMS", 1));
    // Whole 28-byte records only: a block of 60 bytes holds two.
    const std::string sixty(60, '\x01');
    ASSERT_EQ(qordb_admin_inject_outputs("_GetRecLocks@12", 1, sixty.data(), 60, 0), 0);
    db->GetLockList(locks);
    EXPECT_EQ(locks.size(), 3u);
    EXPECT_FALSE(db->WhoMadeLock("ITEMS", 1, holder));
    EXPECT_TRUE(bob.LockRecord("ITEMS", 1, holder));
    EXPECT_TRUE(bob.ModRec("ITEMS", true));
    // An unknown table goes to the library as -1.
    EXPECT_TRUE(ThrowsCode([&] { db->LockRecord("NOPE", 1, holder); }, 10012, StrVector("NOPE")));
}

TEST_F(ServerObjectsTest, BlobsWrittenReadReplacedAndDeleted) {
    GoTo(*db, 1);
    const std::string first = "first blob";
    EXPECT_TRUE(db->NewFieldBlob("ITEMS", "BLOB", first.data(), first.data() + first.size(), true));
    const int32_t firstId = Field("BLOB");
    ASSERT_NE(firstId, -1);
    char* block = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(db->FindFieldBlob("ITEMS", "BLOB", block, length));
    EXPECT_EQ(std::string(block, length), first);
    std::free(block);
    // A replace that cannot store the new blob keeps the old one.
    const std::string second = "second";
    ASSERT_EQ(qordb_admin_inject("_NewBlob@16", 10057, 1), 0);
    EXPECT_TRUE(ThrowsCode(
        [&] { db->NewFieldBlob("ITEMS", "BLOB", second.data(), second.data() + 6, true); }, 10057));
    EXPECT_EQ(Field("BLOB"), firstId);
    EXPECT_EQ(Blob(firstId), first);
    EXPECT_TRUE(db->NewFieldBlob("ITEMS", "BLOB", second.data(), second.data() + 6, true));
    EXPECT_NE(Field("BLOB"), firstId);
    EXPECT_EQ(Blob(Field("BLOB")), "second");
    EXPECT_EQ(Blob(firstId), "(none)");
    EXPECT_TRUE(db->DelFieldBlob("ITEMS", "BLOB"));
    EXPECT_EQ(Field("BLOB"), -1);
    int32_t none = -1;
    EXPECT_TRUE(db->DelBlob(none));
    int32_t gone = firstId;
    EXPECT_FALSE(db->DelBlob(gone));
    EXPECT_EQ(gone, firstId);
    EXPECT_EQ(Blob(-1), "(none)");
}

// The blobs stored in the service up to an id (ids are never given twice): "id:data ...".
TEST_F(ServerObjectsTest, AReplaceLeavesExactlyOneBlobWhateverFails) {
    auto stored = [&](int32_t upTo) {
        std::string out;
        for (int32_t id = 1; id <= upTo; ++id) {
            if (Blob(id) != "(none)")
                out += std::to_string(id) + ":" + Blob(id) + " ";
        }
        return out;
    };
    GoTo(*db, 1);
    const std::string first = "first", second = "second";
    ASSERT_TRUE(db->NewFieldBlob("ITEMS", "BLOB", first.data(), first.data() + 5, true));
    const int32_t firstId = Field("BLOB");
    // The old blob cannot go (held elsewhere): the failure is raised, the new
    // blob taken back, and the record keeps the old one.
    ASSERT_EQ(qordb_admin_inject("_DelBlob@8", 10024, 1), 0);
    EXPECT_TRUE(ThrowsCode(
        [&] { db->NewFieldBlob("ITEMS", "BLOB", second.data(), second.data() + 6, true); }, 10024));
    EXPECT_EQ(Field("BLOB"), firstId);
    EXPECT_EQ(stored(firstId + 4), std::to_string(firstId) + ":first ");
    // An old blob that is gone already is no failure.
    int32_t gone = firstId;
    ASSERT_TRUE(db->DelBlob(gone));
    EXPECT_TRUE(db->NewFieldBlob("ITEMS", "BLOB", second.data(), second.data() + 6, true));
    EXPECT_EQ(stored(firstId + 4), std::to_string(Field("BLOB")) + ":second ");
}

TEST_F(ServerObjectsTest, QueuedFieldBlobsGoWithTheNextWrite) {
    db->SetClearOnFail("ITEMS", DbDesc::kOptionQueueBlobs);
    GoTo(*db, 1);
    const std::string a = "one", b = "two", c = "three";
    EXPECT_TRUE(db->NewFieldBlob("ITEMS", "BLOB", a.data(), a.data() + 3, false));
    EXPECT_TRUE(db->NewFieldBlob("ITEMS", "BLOB", b.data(), b.data() + 3, false));
    EXPECT_TRUE(db->DelFieldBlob("ITEMS", "BLOB2"));
    EXPECT_TRUE(db->NewFieldBlob("ITEMS", "BLOB2", c.data(), c.data() + 5, false));
    ASSERT_EQ(db->GetPendingBlobs().size(), 2u);
    EXPECT_EQ(db->GetPendingBlobs()[0].mode, DbDesc::kBlobWrite);
    EXPECT_EQ(db->GetPendingBlobs()[1].mode, DbDesc::kBlobReplace);
    EXPECT_EQ(Field("BLOB"), -1);  // nothing happened yet
    // A failing flush leaves the entries queued and the option set as it was.
    ASSERT_EQ(qordb_admin_inject("_NewBlob@16", 10057, 1), 0);
    EXPECT_TRUE(ThrowsCode([&] { db->ModRec("ITEMS", true); }, 10057));
    EXPECT_EQ(db->GetPendingBlobs().size(), 2u);
    EXPECT_EQ(db->GetOptionSet("ITEMS"), (OptionSet{5, 6}));
    EXPECT_TRUE(db->ModRec("ITEMS", true));
    EXPECT_TRUE(db->GetPendingBlobs().empty());
    GoTo(*db, 1);
    EXPECT_EQ(Blob(Field("BLOB")), "two");
    EXPECT_EQ(Blob(Field("BLOB2")), "three");
    // An insert carries the ids of its queued blobs.
    db->ClearRecord("ITEMS");
    db->SetFieldValue("9", "ITEMS", "ID");
    db->SetFieldValue("-1", "ITEMS", "BLOB");
    db->SetFieldValue("-1", "ITEMS", "BLOB2");
    db->NewFieldBlob("ITEMS", "BLOB", a.data(), a.data() + 3, false);
    db->NewRec("ITEMS");
    EXPECT_TRUE(db->GetPendingBlobs().empty());
    GoTo(*db, 9);
    EXPECT_EQ(Blob(Field("BLOB")), "one");
    EXPECT_EQ(Field("BLOB2"), -1);
}

TEST_F(ServerObjectsTest, BookmarksSetAndReturnedTo) {
    GoTo(*db, 2);
    int32_t mark = 0;
    EXPECT_EQ(db->BookmarkCreate(mark, "ITEMS"), 0);
    EXPECT_NE(mark, -1);
    GoTo(*db, 3);
    EXPECT_EQ(db->BookmarkOperation(mark, 1), 0);
    EXPECT_TRUE(db->ReadCurrentRec("ITEMS", true));
    EXPECT_EQ(Id(*db), "2");
    GoTo(*db, 1);
    EXPECT_EQ(db->BookmarkOperation(mark, 0), 0);
    GoTo(*db, 3);
    EXPECT_EQ(db->BookmarkOperation(mark, 1), 0);
    EXPECT_TRUE(db->ReadCurrentRec("ITEMS", true));
    EXPECT_EQ(Id(*db), "1");
    // A bookmarked record deleted since cannot be returned to.
    EXPECT_TRUE(db->DelRec("ITEMS", true));
    EXPECT_EQ(db->BookmarkOperation(mark, 1), 10063);
    EXPECT_EQ(db->BookmarkOperation(mark, 7), 10029);
    EXPECT_EQ(db->BookmarkDrop(mark), 0);
    EXPECT_EQ(db->BookmarkOperation(mark, 1), 10060);
    int32_t unknown = 0;
    EXPECT_TRUE(ThrowsCode([&] { db->BookmarkCreate(unknown, "NOPE"); }, 2002, StrVector("NOPE")));
    EXPECT_EQ(unknown, -1);
}

TEST_F(ServerObjectsTest, CursorsWalkApartFromTheTable) {
    int32_t cursor = 0;
    ASSERT_EQ(db->CursorCreate(cursor, "ITEMS", "PARENT"), 0);
    GoTo(*db, 2);
    std::string seen;
    for (bool on = db->CursorOperation(cursor, "ITEMS", 0); on;
         on = db->CursorOperation(cursor, "ITEMS", 2)) {
        EXPECT_EQ(db->GetRowCount("ITEMS"), 1);
        db->MoveRow(DbDesc::kFirst, "ITEMS");
        seen += Id(*db);
    }
    EXPECT_EQ(seen, "132");
    // The table's own current record did not move.
    EXPECT_TRUE(db->ReadCurrentRec("ITEMS", true));
    EXPECT_EQ(Id(*db), "2");
    EXPECT_EQ(db->CursorDrop(cursor), 0);
    EXPECT_TRUE(ThrowsCode([&] { db->CursorCreate(cursor, "ITEMS", "NOPE"); }, 2003,
                           StrVector("ITEMS") << "NOPE"));
    EXPECT_EQ(cursor, -1);
}

TEST_F(ServerObjectsTest, BlobStreamsAreNotOffered) {
    EXPECT_TRUE(ThrowsCode([&] { db->CreateBlobStream(1, -1); }, 10038));
    int32_t length = 0;
    char* block = nullptr;
    EXPECT_TRUE(ThrowsCode([&] { db->ReadBlobStream(1, length, block); }, 10038));
}

}  // namespace

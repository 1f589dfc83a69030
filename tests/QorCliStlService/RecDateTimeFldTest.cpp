// Date-time fields of a real service: read, written, compared, and set from
// the server's clock (fixed through the admin interface).
#include <ctime>
#include <functional>

#include "ConnectionFixture.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecDateTimeFld.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {
namespace {

using qorDate::QorDateTime;

constexpr double kFeb3 = 20120203153000.0;  // 3 February 2012 15:30:00 UTC
constexpr time_t kFeb3Seconds = 1328283000;
constexpr double kNewYearsEve = 20111231235959.0;

// EVENTS: ID unique, STAMP and LATER date-times as numbers.
class RecDateTimeFldTest : public ConnectionTest {
  protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        qordb::ImageBuilder image;
        image.Table("EVENTS").Field("ID", 'l', 0, 'u').Field("STAMP", 'F').Field("LATER", 'F');
        int32_t dbId = service_.AddDatabase("STORE", image, {1, 0, 0, 0});
        service_.Put(dbId, "EVENTS", {{"ID", "1"}, {"STAMP", "20111231235959"}, {"LATER", "0"}});
        service_.Put(dbId, "EVENTS", {{"ID", "2"}, {"STAMP", "20120203153000"}, {"LATER", "0"}});
        ASSERT_TRUE(conn_.Connect(kService, "ADMIN", "SECRET"));
        ASSERT_TRUE(conn_.GetDbDescMap().LoadAll());
        db_ = &conn_.GetDbDescMap().GetDbDescRef("STORE");
        events_ = std::make_unique<RecTable>(*db_, "EVENTS");
        ASSERT_TRUE(events_->Move(0));  // the first record
    }
    void TearDown() override {
        events_.reset();
        conn_.Disconnect();
        ConnectionTest::TearDown();
    }

    double Stamp() { return events_->GetFld("STAMP").GetDouble(); }

    QoConn conn_;
    DbDesc* db_ = nullptr;
    std::unique_ptr<RecTable> events_;
};

TEST_F(RecDateTimeFldTest, BoundValueFollowsTheCurrentRecordAndWritesItsField) {
    RecDateTimeFld stamp(*events_, "stamp", false);
    EXPECT_EQ(stamp.GetDouble(), kNewYearsEve);
    ASSERT_TRUE(events_->Move(2));  // next
    EXPECT_EQ(stamp.GetDouble(), kFeb3);
    stamp.Set(2013, 7, 14, 8, 9, 10);
    EXPECT_EQ(Stamp(), 20130714080910.0);
    // Stored in the database by the table, then read back from there.
    ASSERT_TRUE(events_->ModRec(true));
    ASSERT_TRUE(events_->Move(0));
    ASSERT_TRUE(events_->Move(3));  // last: the record just written
    EXPECT_EQ(RecDateTimeFld(db_, "EVENTS", "STAMP", false).GetDouble(), 20130714080910.0);
}

TEST_F(RecDateTimeFldTest, ZeroIsNullAndNullIsStoredAsNothing) {
    RecDateTimeFld later(events_->GetFld("LATER"), false);
    EXPECT_TRUE(later.IsNull());
    RecDateTimeFld stamp(events_->GetFld("STAMP"), false);
    stamp.Clear();
    EXPECT_EQ(Stamp(), 0.0);
    EXPECT_TRUE(stamp.IsNull());
    // A number that is no date-time cannot be read.
    events_->GetFld("STAMP").SetDouble(20121341000000.0);
    EXPECT_THROW(stamp.GetYear(), qorDate::QorExceptDateTime);
}

TEST_F(RecDateTimeFldTest, DetachedValuesAndArithmeticLeaveTheFieldAlone) {
    RecDateTimeFld kept(*events_, "STAMP", true);
    ASSERT_TRUE(events_->Move(2));
    EXPECT_EQ(kept.GetDouble(), kNewYearsEve);

    RecDateTimeFld bound(*events_, "STAMP", false);
    QorDateTime hour;
    ASSERT_TRUE(hour.Set(0, 0, 0, 1, 0, 0));
    RecDateTimeFld later = bound + hour;
    RecDateTimeFld earlier = bound - hour;
    EXPECT_TRUE(later.IsDetached());
    EXPECT_EQ(later.GetDouble(), 20120203163000.0);
    EXPECT_EQ(earlier.GetDouble(), 20120203143000.0);
    EXPECT_EQ(Stamp(), kFeb3);  // the operand's field is unchanged
    bound.Add(hour);            // Add itself changes the value, and so the field
    EXPECT_EQ(Stamp(), 20120203163000.0);
}

TEST_F(RecDateTimeFldTest, ComparisonsReadTheCurrentRecords) {
    RecDateTimeFld stamp(*events_, "STAMP", false);
    RecDateTimeFld later(*events_, "LATER", false);
    later = QorDateTime(kFeb3);  // the value only; LATER keeps its binding
    EXPECT_EQ(events_->GetFld("LATER").GetDouble(), kFeb3);
    EXPECT_TRUE(stamp < later);
    EXPECT_TRUE(stamp != later);
    ASSERT_TRUE(events_->Move(2));  // both fields hold kFeb3 there
    events_->GetFld("LATER").SetDouble(kFeb3);
    EXPECT_TRUE(stamp == later);
    EXPECT_TRUE(stamp >= later && stamp <= later);
    EXPECT_FALSE(stamp > later);
}

TEST_F(RecDateTimeFldTest, ServerTimeFromAFixedClock) {
    ASSERT_EQ(qordb_admin_set_clock(1, kFeb3Seconds), 0);
    RecDateTimeFld fromDb;
    EXPECT_EQ(fromDb.SetServerTime(db_).GetDouble(), kFeb3);
    RecDateTimeFld fromMap;
    EXPECT_EQ(fromMap.SetServerTime(&conn_.GetDbDescMap()).GetDouble(), kFeb3);
    RecDateTimeFld own(db_, 0.0, false);
    EXPECT_EQ(own.SetServerTime().GetDouble(), kFeb3);
    RecDateTimeFld viaOwn(db_, 0.0, false);
    EXPECT_EQ(viaOwn.SetServerTime(static_cast<DbDescMap*>(nullptr)).GetDouble(), kFeb3);
    // Bound, the server's time goes into the field.
    RecDateTimeFld bound(*events_, "LATER", false);
    bound.SetServerTime();
    EXPECT_EQ(events_->GetFld("LATER").GetDouble(), kFeb3);

    // Without any database: the computer's clock, no call of the library.
    ASSERT_EQ(qordb_admin_inject("_GetServerTime@8", 10057, 1), 0);
    time_t before = std::time(nullptr);
    RecDateTimeFld local;
    local.SetServerTime();
    time_t after = std::time(nullptr);
    EXPECT_GE(local.GetTimeT(), before);
    EXPECT_LE(local.GetTimeT(), after);
    // A refused call leaves the value.
    try {
        own.SetServerTime();
        ADD_FAILURE() << "nothing raised";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrCode(), 10057);
        EXPECT_TRUE(e.GetArgs().empty());
    }
    EXPECT_EQ(own.GetDouble(), kFeb3);
}

}  // namespace
}  // namespace qortest

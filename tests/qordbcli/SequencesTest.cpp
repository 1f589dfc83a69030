// Sequences through the exports: numbers drawn, steps, limits and cycling.
#include <string>

#include "RecordsFixture.h"

namespace qordbtest {
namespace {

class Sequences : public Records {};

TEST_F(Sequences, AreFoundWithoutRegardToCaseAndFollowTheTransaction) {
    auto next = [&](const char* name) {
        int32_t v = -99;
        int32_t rc = qordbcli_GetNextId_12(conn_, name, &v);
        return rc ? -rc : v;
    };
    EXPECT_EQ(next("STORE_items_NextID"), 1);
    EXPECT_EQ(next("store_ITEMS_nextid"), 2);  // names without regard to case
    EXPECT_EQ(next("sysdb_dbuser"), 2);        // after the initial user
    ASSERT_EQ(qordbcli_BeginTransaction_16(conn_, "SEQ", 0, 0), 0);
    EXPECT_EQ(next("STORE_ITEMS_NEXTID"), 3);
    ASSERT_EQ(qordbcli_EndTransaction_8(conn_, 0), 0);
    EXPECT_EQ(next("STORE_ITEMS_NEXTID"), 3);  // drawn values follow the transaction
    EXPECT_EQ(next(std::string(64, 'S').c_str()), -10049);
}

// Sequences at their limits: steps other than 1, a maximum or minimum passed
// with and without cycling, and the 32-bit range.
TEST_F(Sequences, AtTheirLimits) {
    struct Case {
        const char* name;
        const char* id;
        const char* step;
        const char* max;
        const char* min;
        const char* recycle;
        std::vector<int32_t> draws;  // values, or -code
    } cases[] = {
        {"BY_TWO", "5", "2", "0", "0", "0", {5, 7, 9}},
        {"DOWN", "3", "-1", "0", "1", "0", {3, 2, 1, -10061, -10061}},
        {"UP_TO", "9", "1", "10", "0", "0", {9, 10, -10061, -10061}},
        {"CYCLE", "9", "1", "10", "5", "1", {9, 10, 5, 6}},
        {"CYCLE_FROM_1", "2", "1", "3", "0", "1", {2, 3, 1, 2}},
        {"CYCLE_DOWN", "2", "-1", "3", "1", "1", {2, 1, 3, 2}},
        {"BY_THREE_PAST", "8", "3", "10", "0", "0", {8, -10061}},
        {"TOP", "2147483646", "1", "0", "0", "0", {2147483646, -10061}},
        {"BOTTOM", "-2147483647", "-1", "0", "0", "0", {-2147483647, -10061}},
    };
    const char* names[] = {"seq_name", "seq_id", "seq_step", "seq_max", "seq_min", "seq_recycle"};
    for (const Case& c : cases) {
        const char* values[] = {c.name, c.id, c.step, c.max, c.min, c.recycle};
        ASSERT_EQ(
            qordb_admin_put_record_text(kServer, kService, 19, "sequencies", names, values, 6), 0);
        std::vector<int32_t> drawn;
        for (size_t i = 0; i < c.draws.size(); ++i) {
            int32_t v = 0;
            const int32_t rc = qordbcli_GetNextId_12(conn_, c.name, &v);
            drawn.push_back(rc ? -rc : v);
        }
        EXPECT_EQ(drawn, c.draws) << c.name;
    }
}

}  // namespace
}  // namespace qordbtest

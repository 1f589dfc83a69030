/*
 * Sets up and checks the stored-table fixture: SetUp clears injected failures and records the
 * library's outstanding buffers before logging in, and TearDown re-enables the library,
 * disconnects, then expects that buffer count again.
 */
#include "StoredService.h"

#include "qordbcli/qordbcli_admin.h"

namespace qortest {

void StoredServiceTest::SetUp() {
    qordb_admin_reset();
    buffersAtStart_ = qordb_admin_outstanding_buffers();
    ASSERT_TRUE(conn_.Connect("STORED", "ADMIN", "SECRET"));
    ASSERT_TRUE(conn_.GetDbDescMap().LoadAll());
}

void StoredServiceTest::TearDown() {
    // Done before Disconnect so that the logout's own library calls are not refused.
    AllowLibrary();
    conn_.Disconnect();
    EXPECT_EQ(qordb_admin_outstanding_buffers(), buffersAtStart_) << "library buffers not released";
    qordb_admin_reset();
}

void StoredServiceTest::RefuseLibrary(int32_t code) {
    // The buffer release is skipped so that buffers can still be freed while the library refuses.
    for (const auto& entry : qordbcli::kExports)
        if (std::string(entry.exportName) != "_FreePtr@4")
            qordb_admin_inject(entry.exportName, code, 1 << 30);
}

void StoredServiceTest::AllowLibrary() {
    for (const auto& entry : qordbcli::kExports)
        qordb_admin_inject(entry.exportName, 1, 0);
}

}  // namespace qortest

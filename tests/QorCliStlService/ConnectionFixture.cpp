/*
 * Sets up and checks the service used by the connection tests. SetUp points QORDB_HOME at the
 * test's home directory, resets the admin library, records how many library buffers are
 * outstanding, creates the service with ADMIN/SECRET and registers its service and server names in
 * the registry. TearDown checks that the buffer count is back at that baseline, then resets the
 * library and clears the variable. The helpers add users, databases and text records through admin
 * calls, and any nonzero result counts as a test failure.
 */
#include "ConnectionFixture.h"

#include <cstdlib>

#include "Platform/Registry.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {

void ConnectionTest::SetUp() {
    // The variable is set before any admin call, so every later call in the test sees this test's
    // home.
    setenv("QORDB_HOME", home_.Path().c_str(), 1);
    qordb_admin_reset();
    // TearDown compares against the count taken here, so buffers that already existed at this
    // point are not counted as leaks.
    buffersAtStart_ = qordb_admin_outstanding_buffers();
    ASSERT_EQ(qordb_admin_create_service(kServer, kService, "ADMIN", "SECRET"), 0);
    platform::RegKey key;
    ASSERT_TRUE(key.Create(std::string("software\\qodbclients\\") + kService));
    ASSERT_TRUE(key.SetText("service", kService));
    ASSERT_TRUE(key.SetText("server", kServer));
}

void ConnectionTest::TearDown() {
    EXPECT_EQ(qordb_admin_outstanding_buffers(), buffersAtStart_) << "library buffers not released";
    qordb_admin_reset();
    unsetenv("QORDB_HOME");
}

int32_t ConnectionTest::AddUser(const std::string& name, const std::string& password,
                                bool enabled) {
    // id starts at -1, so a failed add that leaves it untouched returns -1.
    int32_t id = -1;
    EXPECT_EQ(qordb_admin_add_user(kServer, kService, name.c_str(), password.c_str(),
                                   enabled ? 1 : 0, 0, &id),
              0);
    return id;
}

int32_t ConnectionTest::AddDatabase(const std::string& name, const qordb::ImageBuilder& image,
                                    const std::vector<int32_t>& versions) {
    // An empty versions vector passes a null pointer and a count of 0. Otherwise the count is
    // always 1, so only one version row is passed, taken from the start of the vector.
    std::string bytes = image.Build();
    int32_t dbId = 0;
    EXPECT_EQ(qordb_admin_add_database(kServer, kService, name.c_str(), 0, bytes.data(),
                                       static_cast<int32_t>(bytes.size()),
                                       versions.empty() ? nullptr : versions.data(),
                                       versions.empty() ? 0 : 1, &dbId),
              0);
    return dbId;
}

void ConnectionTest::PutRecord(int32_t dbId, const std::string& table,
                               const std::vector<std::pair<std::string, std::string>>& values) {
    // The pointers point into the strings held by values, which outlive the call. Names and texts
    // are passed as two parallel arrays with one shared count.
    std::vector<const char*> names;
    std::vector<const char*> texts;
    for (const auto& [name, text] : values) {
        names.push_back(name.c_str());
        texts.push_back(text.c_str());
    }
    ASSERT_EQ(qordb_admin_put_record_text(kServer, kService, dbId, table.c_str(), names.data(),
                                          texts.data(), static_cast<int32_t>(names.size())),
              0);
}

}  // namespace qortest

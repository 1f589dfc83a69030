// The library's ELF interface: exactly the 88 export symbols and the admin
// API, the variants without their chosen exports, and the exports that answer
// 10038; loading it leaves SQLite's process-wide settings to the host.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>

#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

// Test programs sit in bin/, the libraries in lib/ beside it.
std::string LibDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/../lib/";
}

class Library {
  public:
    explicit Library(const std::string& file)
        : handle_(dlopen((LibDir() + file).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_) {
            dlclose(handle_);
        }
    }
    bool Loaded() const { return handle_ != nullptr; }
    bool Has(const char* symbol) const { return dlsym(handle_, symbol) != nullptr; }

  private:
    void* handle_;
};

TEST(QordbcliExports, NamesAreDistinctAndFollowTheMangling) {
    std::set<std::string> exports, symbols;
    for (int i = 0; i < qordbcli::kExportCount; ++i) {
        const auto& e = qordbcli::kExports[i];
        EXPECT_EQ(e.slot, i);
        exports.insert(e.exportName);
        symbols.insert(e.symbolName);
        std::string name = e.exportName;  // "_Base@N"
        auto at = name.find('@');
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(std::string(e.symbolName),
                  "qordbcli_" + name.substr(1, at - 1) + "_" + name.substr(at + 1));
    }
    EXPECT_EQ(exports.size(), 88u);
    EXPECT_EQ(symbols.size(), 88u);
    EXPECT_STREQ(qordbcli::kExports[72].pointerName, "pfGetLockList");
    EXPECT_STREQ(qordbcli::kExports[11].pointerName, "pfReindex");
    EXPECT_STREQ(qordbcli::kExports[12].pointerName, "pfReindex");
}

TEST(QordbcliExports, VariantsLackExactlyTheirExports) {
    struct Case {
        const char* file;
        std::set<std::string> lacking;  // "uncalled" stands for the 16 bound-not-called
    };
    const Case cases[] = {
        {"libqordbcli.so", {}},
        {"libqordbcli_lacks_GetRecLocks.so", {"qordbcli_GetRecLocks_12"}},
        {"libqordbcli_lacks_Reindex.so", {"qordbcli_Reindex_8", "qordbcli_Reindex_4"}},
        {"libqordbcli_lacks_FreeDbHandler.so", {"qordbcli_FreeDbHandler_4"}},
        {"libqordbcli_core.so", {"uncalled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Library lib(c.file);
        ASSERT_TRUE(lib.Loaded()) << dlerror();
        int uncalled = 0;
        for (const auto& e : qordbcli::kExports) {
            bool lacks =
                c.lacking.count(e.symbolName) || (c.lacking.count("uncalled") && !e.called);
            uncalled += e.called ? 0 : 1;
            EXPECT_EQ(lib.Has(e.symbolName), !lacks) << e.symbolName;
        }
        EXPECT_EQ(uncalled, 16);
        EXPECT_TRUE(lib.Has("qordb_admin_outstanding_buffers"));
        EXPECT_FALSE(lib.Has("_ZN5qordb9NewBufferEm"));  // internals stay hidden
    }
}

TEST(QordbcliExports, BoundNotCalledAnswerUnavailable) {
    EXPECT_EQ(qordbcli_StepToRelative_16(1, 2, 3, 4), 10038);
    EXPECT_EQ(qordbcli_GetMaxuser_4(1), 10038);
    EXPECT_EQ(qordbcli_GetConditionedCount_32(1, 2, 3, 4, 5, 6, 7, 8), 10038);
    EXPECT_EQ(qordbcli_ServerLog_8(1, 2), 10038);
}

TEST(QordbcliExports, FreePtrRefusesForeignPointersAndAcceptsNull) {
    int local = 0;
    int before = qordb_admin_outstanding_buffers();
    EXPECT_EQ(qordbcli_FreePtr_4(nullptr), 0);
    EXPECT_EQ(qordbcli_FreePtr_4(&local), 10050);
    EXPECT_EQ(qordb_admin_outstanding_buffers(), before);
}

// This program is a host that uses SQLite too: with the library loaded, its
// SQLite still counts the memory it takes.
TEST(QordbcliExports, LoadingLeavesTheHostsSqliteSettings) {
    void* loaded = dlopen((LibDir() + "libqordbcli.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr) << "the library is not loaded";
    dlclose(loaded);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_GT(sqlite3_memory_used(), 0);
    sqlite3_close(db);
}

}  // namespace

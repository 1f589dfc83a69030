#include "GenModules/QorCliStl/FunctionLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "TestSupport.h"

namespace {

// The name an unavailable export is reported under: "pf" and the export's
// name without '_' and "@N", except for the lock list and the reindex pair.
std::string ExpectedPointerName(const std::string& exportName) {
    if (exportName == "_GetRecLocks@12")
        return "pfGetLockList";
    if (exportName == "_Reindex@8" || exportName == "_Reindex@4")
        return "pfReindex";
    return "pf" + exportName.substr(1, exportName.find('@') - 1);
}

// The error the guard of slot `slot` raises ("" when it raises none).
std::string GuardError(const FunctionLoader& binder, int slot) {
    try {
        switch (slot) {
#define QOR_TEST_GUARD_(s, base, n, ptr, called, ret, params) \
    case s:                                                   \
        binder.Require<Export::base##_##n>(QOR_HERE);         \
        break;
            QORDBCLI_EXPORTS(QOR_TEST_GUARD_)
#undef QOR_TEST_GUARD_
        }
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrCode(), 10038);
        EXPECT_EQ(e.GetArgs().size(), 1u);
        return e.GetArgs().empty() ? "?" : e.GetArgs().at(0);
    }
    EXPECT_NE(binder.Address(slot), nullptr) << "guard passed a null export";
    return "";
}

TEST(FunctionLoaderTest, UnloadedBinderReportsEveryExportByItsPointerName) {
    FunctionLoader binder(false);
    EXPECT_FALSE(binder.IsLoaded());
    for (const qordbcli::ExportInfo& e : qordbcli::kExports) {
        EXPECT_EQ(binder.Address(e.slot), nullptr);
        EXPECT_EQ(GuardError(binder, e.slot), ExpectedPointerName(e.exportName)) << e.exportName;
    }
    binder.Unload();
    EXPECT_EQ(binder.Address(-1), nullptr);
    EXPECT_EQ(binder.Address(88), nullptr);
}

TEST(FunctionLoaderTest, NonZeroResultsAreRaisedWithTheirCode) {
    EXPECT_NO_THROW(CheckResult(0, QOR_HERE));
    try {
        CheckResult(10004, QOR_HERE, StrVector("SYSDB"));
        FAIL();
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrCode(), 10004);
        EXPECT_EQ(e.GetArgs(), StrVector("SYSDB"));
        EXPECT_EQ(e.GetLocation().File(), "FunctionLoaderTest.cpp");
    }
}

TEST(FunctionLoaderTest, SetLocaleRaisesCodeZeroForAnUnknownName) {
    FunctionLoader binder(false);
    EXPECT_EQ(binder.SetLocale("C"), "C");
    try {
        binder.SetLocale("xx_NOWHERE.none");
        FAIL();
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrCode(), 0);
        EXPECT_TRUE(e.GetArgs().empty());
        EXPECT_EQ(e.GetLocation().File(), "FunctionLoader.cpp");
    }
}

// The libraries the binder is run against (QORDBCLI_LIBRARY, by file name),
// and the exports each lacks.
std::set<std::string> Uncalled() {
    std::set<std::string> names;
    for (const qordbcli::ExportInfo& e : qordbcli::kExports)
        if (!e.called)
            names.insert(e.exportName);
    return names;
}

std::string ChosenLibrary() {
    const char* chosen = std::getenv("QORDBCLI_LIBRARY");
    std::string file = chosen && *chosen ? chosen : "libqordbcli.so";
    return file.substr(file.rfind('/') + 1);
}

// Run once per library: CTest registers this binary with QORDBCLI_LIBRARY set
// to no file and to each variant.
TEST(FunctionLoaderLibraryTest, ProcessBinderServesWhatTheLibraryHas) {
    const std::map<std::string, std::set<std::string>> lacking = {
        {"libqordbcli.so", {}},
        {"libqordbcli_lacks_GetRecLocks.so", {"_GetRecLocks@12"}},
        {"libqordbcli_lacks_Reindex.so", {"_Reindex@8", "_Reindex@4"}},
        {"libqordbcli_lacks_FreeDbHandler.so", {"_FreeDbHandler@4"}},
        {"libqordbcli_lacks_GetServerParam.so", {"_GetServerParam@12"}},
        {"libqordbcli_core.so", Uncalled()},
    };
    const std::string library = ChosenLibrary();
    const bool none = library == "nonexistent";
    ASSERT_TRUE(none || lacking.count(library)) << "no expectations for " << library;
    const FunctionLoader& binder = Binder();
    EXPECT_EQ(binder.IsLoaded(), !none);
    for (const qordbcli::ExportInfo& e : qordbcli::kExports) {
        const bool lacks = none || lacking.at(library).count(e.exportName) != 0;
        EXPECT_EQ(GuardError(binder, e.slot), lacks ? ExpectedPointerName(e.exportName) : "")
            << library << " " << e.exportName;
    }
    // Loading again binds the same addresses.
    FunctionLoader again(false);
    EXPECT_EQ(again.Load(), binder.Address(87));
    for (int slot = 0; slot < FunctionLoader::kSlotCount; ++slot)
        EXPECT_EQ(again.Address(slot), binder.Address(slot)) << slot;
    if (!none) {
        // A call goes through the binder to the library.
        EXPECT_EQ(binder.Call<Export::FreePtr_4>(QOR_HERE, nullptr), 0);
        return;
    }
    // Without a library the first connection attempt fails at its first guard.
    qortest::LibraryTexts texts;
    int32_t handle = kNoConnection;
    try {
        binder.Call<Export::CreateDbHandler_4>(QOR_HERE, &handle);
        ADD_FAILURE() << "no error";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrCode(), 10038);
        EXPECT_FALSE(e.IsError());
        EXPECT_EQ(qortest::Utf8(e.what()), "A függvény nem használható!\r\n (pfCreateDbHandler)");
    }
    EXPECT_EQ(handle, kNoConnection);
}

}  // namespace

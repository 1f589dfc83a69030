/*
 * Tests the mapping between the library's export names and symbol names, and how LoadLibrary picks
 * the library file that GetProcAddress then searches. LibraryChoice sets the QORDBCLI_LIBRARY
 * variable and the current directory for one case and restores both when it goes out of scope.
 * Loaded loads the library, probes two exports and frees it, so each case starts from the same
 * process state.
 */
#include "Platform/DynLib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "Platform/Process.h"
#include "qordbcli/qordbcli_abi.h"

namespace {

using namespace platform;

TEST(DynLibTest, AllExportNamesRoundTripToDistinctSymbols) {
    std::set<std::string> symbols;
    for (const qordbcli::ExportInfo& e : qordbcli::kExports) {
        const std::string symbol = ExportSymbolName(e.exportName);
        EXPECT_EQ(symbol, e.symbolName);
        EXPECT_EQ(ExportNameOfSymbol(symbol), e.exportName);
        symbols.insert(symbol);
    }
    // Two exports sharing a symbol would leave the set smaller than 88.
    EXPECT_EQ(symbols.size(), 88u);
}

TEST(DynLibTest, NamesNotOfTheExportFormMapToNothing) {
    // Each of these breaks the "_Name@N" form with a decimal N: a missing underscore or size, an
    // underscore or blank inside the name, a second '@' or a size that is not all digits.
    for (const char* name : {"", "FirstRec@20", "_FirstRec", "_FirstRec@", "_@20", "_First_Rec@20",
                             "_FirstRec@2x", "_FirstRec@20@4", "_First Rec@4", "_FirstRec@-4"})
        EXPECT_EQ(ExportSymbolName(name), "") << name;
    // The reverse accepts only "qordbcli_Name_N"; another prefix, an empty name or size, or an
    // extra underscore all give "".
    for (const char* symbol : {"", "qordbcli_FirstRec", "qordbcli__4", "qordbcli_A_B_4",
                               "other_FirstRec_20", "qordbcli_FirstRec_"})
        EXPECT_EQ(ExportNameOfSymbol(symbol), "") << symbol;
}

// Sets (or clears) the library variable and the current directory for a scope.
class LibraryChoice {
  public:
    // The old value and directory are read before anything changes; an unset variable is restored
    // as unset, not as empty.
    explicit LibraryChoice(std::optional<std::string> file, const char* directory = nullptr) {
        if (const char* old = std::getenv("QORDBCLI_LIBRARY"))
            old_ = old;
        if (file)
            setenv("QORDBCLI_LIBRARY", file->c_str(), 1);
        else
            unsetenv("QORDBCLI_LIBRARY");
        char here[4096];
        // If getcwd fails, dir_ stays empty and the destructor leaves the directory alone.
        if (getcwd(here, sizeof here))
            dir_ = here;
        if (directory) {
            EXPECT_EQ(chdir(directory), 0);
        }
    }
    ~LibraryChoice() {
        if (old_)
            setenv("QORDBCLI_LIBRARY", old_->c_str(), 1);
        else
            unsetenv("QORDBCLI_LIBRARY");
        if (!dir_.empty()) {
            EXPECT_EQ(chdir(dir_.c_str()), 0);
        }
    }

  private:
    std::optional<std::string> old_;
    std::string dir_;
};

std::string LibDir() {
    return ExecutableDir() + "/../lib";
}

// Loads "qordbcli.dll" and tells which of two exports it has: "" when nothing loads.
std::string Loaded(const char* fileName = "qordbcli.dll") {
    LibraryHandle lib = LoadLibrary(fileName);
    if (!lib)
        return "";
    std::string has;
    has += GetProcAddress(lib, "_FreePtr@4") ? "FreePtr" : "-";
    has += GetProcAddress(lib, "_GetRecLocks@12") ? " GetRecLocks" : " -";
    // Only export names are looked up, never raw symbols.
    EXPECT_EQ(GetProcAddress(lib, "qordbcli_FreePtr_4"), nullptr);
    EXPECT_EQ(GetProcAddress(lib, "FreePtr"), nullptr);
    EXPECT_TRUE(FreeLibrary(lib));
    return has;
}

TEST(DynLibTest, LibraryIsChosenByVariableOrFoundBesideTheProgram) {
    const std::string libDir = LibDir();
    // With the variable unset or empty, the library beside the program loads from any directory
    // and under any case of the file name. A variable naming a missing file loads nothing rather
    // than falling back.
    struct Case {
        std::optional<std::string> variable;
        const char* directory;
        const char* fileName;
        const char* expected;
    } cases[] = {
        {std::nullopt, "/", "qordbcli.dll", "FreePtr GetRecLocks"},
        {std::nullopt, nullptr, "QORDBCLI.DLL", "FreePtr GetRecLocks"},
        {std::nullopt, nullptr, "other.dll", ""},
        {std::nullopt, nullptr, nullptr, ""},
        {"", nullptr, "qordbcli.dll", "FreePtr GetRecLocks"},
        {"/nonexistent", nullptr, "qordbcli.dll", ""},
        {libDir + "/libqordbcli_lacks_GetRecLocks.so", nullptr, "qordbcli.dll", "FreePtr -"},
        // A bare file name is a file of the current directory, never searched for.
        {"libqordbcli.so", "/", "qordbcli.dll", ""},
        {"libqordbcli.so", libDir.c_str(), "qordbcli.dll", "FreePtr GetRecLocks"},
    };
    // Each case gets its own LibraryChoice, so one case's variable and directory never leak into
    // the next.
    for (const Case& c : cases) {
        LibraryChoice choice(c.variable, c.directory);
        EXPECT_EQ(Loaded(c.fileName), c.expected)
            << c.variable.value_or("(unset)") << " " << (c.fileName ? c.fileName : "(null)");
    }
    // A null handle finds no export and cannot be freed.
    EXPECT_EQ(GetProcAddress(nullptr, "_FreePtr@4"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace

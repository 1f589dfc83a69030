// Helpers shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <optional>
#include <string>

#include "GenModules/QorUtils/QoVector.h"
#include "GenModules/QorUtils/QorExceptBase.h"
#include "Platform/StringTable.h"

namespace qortest {

// Installs the library's string table into the program module for a scope.
class LibraryTexts {
  public:
    LibraryTexts() : install_(platform::ProgramModule(), QorLibraryStrings()) {}

  private:
    platform::StringTableInstaller install_;
};

// UTF-8 to code-page-1250 bytes (for expectations written in UTF-8).
std::string Cp1250(const std::string& utf8);
// Code-page-1250 bytes to UTF-8 (for readable failure messages).
std::string Utf8(const std::string& cp1250);

// Checks that `f` throws an exception of the QorExceptBase family with `code`
// and, when `args` is given, a QorExceptBaseArg with exactly those arguments.
testing::AssertionResult ThrowsCode(const std::function<void()>& f, int32_t code,
                                    const std::optional<StrVector>& args = std::nullopt);

// The code of the exception of the QorExceptBase family that `f` throws, or 0
// when it throws none; `args` (when given) gets the arguments of a
// QorExceptBaseArg, `where` (when given) the location it names.
int32_t ThrownCode(const std::function<void()>& f, StrVector* args = nullptr,
                   ExceptLocation* where = nullptr);

// The source line a throw location names: the line of that file found in
// the source tree ("" when no such file or line exists). A location names
// the file and line of its throw site, so the line holds QOR_HERE.
std::string ThrowSiteLine(const ExceptLocation& where);

// Makes a locale the process's global one (C runtime included) for a scope.
class ScopedGlobalLocale {
  public:
    explicit ScopedGlobalLocale(const std::locale& loc) : previous_(std::locale::global(loc)) {}
    ~ScopedGlobalLocale() { std::locale::global(previous_); }
    ScopedGlobalLocale(const ScopedGlobalLocale&) = delete;
    ScopedGlobalLocale& operator=(const ScopedGlobalLocale&) = delete;

  private:
    std::locale previous_;
};

// The generated hu_HU.CP1250 locale; a test fails when the build did not generate it.
std::locale HungarianLocale();

}  // namespace qortest

// Helpers shared by the tests.
#pragma once

#include <string>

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

}  // namespace qortest

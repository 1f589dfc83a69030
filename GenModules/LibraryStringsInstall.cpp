// Installs the library's texts into the program module of programs that carry them.
#include "Platform/StringTable.h"

namespace {
const platform::StringTableInstaller kInstall(platform::ProgramModule(), QorLibraryStrings());
}

// String tables and module handles.
//
// A module names a set of compiled string tables (the stand-in for a Windows
// module's string resources). The program module (name "") holds the program's
// own texts and, in programs that carry them, the library's texts. Tables are
// installed at start-up by generated sources; tests install and remove them at
// run time. Not thread-safe beyond what the single-threaded programs need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct StringEntry {
    uint32_t id;
    const char* text;  // code-page-1250 bytes
    uint32_t length;
};

struct StringTable {
    const char* name;
    const StringEntry* entries;  // sorted by id
    size_t count;

    // The entry for `id`, or nullptr.
    const StringEntry* Find(uint32_t id) const;
};

struct Module;
using ModuleHandle = Module*;

// The program's own module; never null.
ModuleHandle ProgramModule();
// The module registered under `name` ("" is the program module); nullptr when unknown.
ModuleHandle FindModule(std::string_view name);
// The module registered under `name`, created when absent.
ModuleHandle RegisterModule(std::string_view name);
// The name a module was registered under ("" for the program module).
std::string ModuleNameOf(ModuleHandle module);

// Installs a table into a module; tables installed later are searched first.
void InstallStringTable(ModuleHandle module, const StringTable& table);
// Removes a table from a module; absent tables are ignored.
void RemoveStringTable(ModuleHandle module, const StringTable& table);

// Looks up a text; a null module means the program module. False when missing.
bool LookupString(ModuleHandle module, uint32_t id, std::string& out);

// Installs a table for the lifetime of the object (static installers, tests).
class StringTableInstaller {
  public:
    StringTableInstaller(ModuleHandle module, const StringTable& table);
    ~StringTableInstaller();
    StringTableInstaller(const StringTableInstaller&) = delete;
    StringTableInstaller& operator=(const StringTableInstaller&) = delete;

  private:
    ModuleHandle module_;
    const StringTable& table_;
};

}  // namespace platform

// The library's own texts (ids 20000-24215), generated from GenModules/*/*.strings.
const platform::StringTable& QorLibraryStrings();

/*
 * Keeps a process-wide list of named modules, each holding pointers to installed string tables,
 * and answers text lookups by id against them. Module handles are addresses of list elements, and
 * the registry is never freed, so a handle stays valid for the rest of the process. The program
 * module is created first and stays at the front. Installing appends a table, and lookups walk a
 * module's tables from the newest back, so a later table hides an earlier one with the same id;
 * removal takes out the newest matching pointer.
 */
#include "Platform/StringTable.h"

#include <algorithm>
#include <list>
#include <memory>
#include <vector>
#include "Platform/AsciiText.h"

namespace platform {

struct Module {
    std::string name;
    std::vector<const StringTable*> tables;
};

namespace {

struct Registry {
    std::list<Module> modules;  // stable addresses
    // The program module is made here so that ProgramModule can return front() without a check.
    Registry() { modules.push_back(Module{"", {}}); }
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();  // outlives every static installer
    return *registry;
}

bool SameName(std::string_view a, std::string_view b) {
    return AsciiEqualNoCase(a, b);
}

}  // namespace

const StringEntry* StringTable::Find(uint32_t id) const {
    const StringEntry* end = entries + count;
    // Binary search, correct only when entries are sorted by id; with duplicate ids the first of
    // them is found.
    const StringEntry* it = std::lower_bound(
        entries, end, id, [](const StringEntry& e, uint32_t v) { return e.id < v; });
    return (it != end && it->id == id) ? it : nullptr;
}

ModuleHandle ProgramModule() {
    return &TheRegistry().modules.front();
}

ModuleHandle FindModule(std::string_view name) {
    for (Module& m : TheRegistry().modules)
        if (SameName(m.name, name))
            return &m;
    return nullptr;
}

ModuleHandle RegisterModule(std::string_view name) {
    // Names match without regard to ASCII case, so registering "Foo" after "foo" returns the
    // existing module and keeps its first spelling.
    if (ModuleHandle m = FindModule(name))
        return m;
    TheRegistry().modules.push_back(Module{std::string(name), {}});
    return &TheRegistry().modules.back();
}

std::string ModuleNameOf(ModuleHandle module) {
    return module ? module->name : std::string();
}

void InstallStringTable(ModuleHandle module, const StringTable& table) {
    if (!module)
        module = ProgramModule();
    module->tables.push_back(&table);
}

void RemoveStringTable(ModuleHandle module, const StringTable& table) {
    if (!module)
        module = ProgramModule();
    auto& t = module->tables;
    // Searching from the back removes the most recent installation when a table was installed more
    // than once; std::next(it).base() turns the reverse iterator into the forward one for the same
    // element.
    auto it = std::find(t.rbegin(), t.rend(), &table);
    if (it != t.rend())
        t.erase(std::next(it).base());
}

bool LookupString(ModuleHandle module, uint32_t id, std::string& out) {
    if (!module)
        module = ProgramModule();
    for (auto it = module->tables.rbegin(); it != module->tables.rend(); ++it) {
        if (const StringEntry* e = (*it)->Find(id)) {
            out.assign(e->text, e->length);
            return true;
        }
    }
    return false;
}

StringTableInstaller::StringTableInstaller(ModuleHandle module, const StringTable& table)
    : module_(module ? module : ProgramModule()), table_(table) {
    InstallStringTable(module_, table_);
}

StringTableInstaller::~StringTableInstaller() {
    RemoveStringTable(module_, table_);
}

}  // namespace platform

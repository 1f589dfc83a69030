/*
 * Loads the client library and fills the binder's slot table from the shared export list, keeping
 * the module handle for later release. The constructor, Load and the destructor each pair a
 * successful load with one release. Binder holds the single process-wide instance, which a
 * namespace-scope reference creates at start-up. CheckResult turns a non-zero export result into a
 * raised error.
 */
#include "GenModules/QorCliStl/FunctionLoader.h"

#include <clocale>

#include "Platform/Locales.h"

namespace {

constexpr const char* kLibraryFile = "qordbcli.dll";

}  // namespace

FunctionLoader::FunctionLoader(bool load) {
    // Slots start null, so an object built without loading, or whose load fails, reports every
    // export as unavailable.
    Clear();
    if (!load)
        return;
    if (platform::LibraryHandle module = platform::LoadLibrary(kLibraryFile)) {
        module_ = module;
        BindAll(module);
    }
}

FunctionLoader::~FunctionLoader() {
    Unload();
}

void FunctionLoader::Unload() {
    if (module_)
        platform::FreeLibrary(module_);
    Clear();
}

void FunctionLoader::Clear() {
    module_ = nullptr;
    for (void*& slot : slots_)
        slot = nullptr;
}

void FunctionLoader::BindAll(platform::LibraryHandle module) {
    for (const qordbcli::ExportInfo& e : qordbcli::kExports)
        slots_[e.slot] = platform::GetProcAddress(module, e.exportName);
}

void* FunctionLoader::Load() {
    platform::LibraryHandle module = platform::LoadLibrary(kLibraryFile);
    if (!module)
        return nullptr;
    // Release the earlier load, so each load is released once.
    if (module_)
        platform::FreeLibrary(module_);
    module_ = module;
    BindAll(module);
    // This is the export last in list order, and it is null when the new library lacks that
    // export.
    return slots_[kSlotCount - 1];
}

std::string FunctionLoader::SetLocale(const char* localeName) {
    // A null name is treated as the empty text, and a name with a POSIX counterpart is replaced by
    // that counterpart.
    std::string name = localeName ? localeName : "";
    const std::string posix = platform::PosixLocaleName(name);
    if (!posix.empty())
        name = posix;
    const char* set = std::setlocale(LC_ALL, name.c_str());
    if (!set)
        dberr::Raise(0, QOR_HERE);
    return set;
}

void* FunctionLoader::Address(int slot) const {
    return slot >= 0 && slot < kSlotCount ? slots_[slot] : nullptr;
}

void FunctionLoader::RaiseUnavailable(Export e, const ExceptLocation& where) {
    dberr::Raise(DbDescError::kNotAvailable, where, StrVector(PointerName(e)));
}

FunctionLoader& Binder() {
    // This function-local static is built on first call and destroyed at exit, which unloads the
    // library.
    static FunctionLoader binder(true);
    return binder;
}

void CheckResult(int32_t result, const ExceptLocation& where, const StrVector& args) {
    if (result != 0)
        dberr::Raise(result, where, args);
}

namespace {

// Binds the library during start-up, before any operation needs it.
[[maybe_unused]] const FunctionLoader& kBinderAtStartUp = Binder();

}  // namespace

// The binder: the one process-wide object that loads the client library
// "qordbcli.dll" and holds the address of each of its 88 exports, one slot
// per export in the order of the shared export list (qordbcli_abi.h).
//
// Binding checks nothing: a missing library or export leaves its slot null
// and shows only when an operation first needs it. Every call site guards its
// call: `Require` raises DbDescError 10038 naming the export's pointer
// ("pfFindRec", "pfGetLockList", "pfReindex", ...) and makes no call.
//
//   int32_t r = Binder().Call<Export::FirstRec_20>(QOR_HERE, conn, dbId, tableId, len, &rec);
//   CheckResult(r, QOR_HERE, StrVector(table));
#pragma once

#include <string>
#include <utility>

#include "GenModules/QorCliStl/DbDescError.h"
#include "Platform/DynLib.h"
#include "qordbcli/qordbcli_abi.h"

// The exports by slot: Export::FirstRec_20 is slot 37, "_FirstRec@20".
enum class Export : int {
#define QOR_EXPORT_ENUM_(slot, base, n, ptr, called, ret, params) base##_##n = slot,
    QORDBCLI_EXPORTS(QOR_EXPORT_ENUM_)
#undef QOR_EXPORT_ENUM_
};

namespace qordbcli {
// ExportFunction<Export::FirstRec_20>::type is the export's function type.
template <Export E>
struct ExportFunction;
#define QOR_EXPORT_TYPE_(slot, base, n, ptr, called, ret, params) \
    template <>                                                   \
    struct ExportFunction<Export::base##_##n> {                   \
        using type = base##_##n;                                  \
    };
QORDBCLI_EXPORTS(QOR_EXPORT_TYPE_)
#undef QOR_EXPORT_TYPE_
}  // namespace qordbcli

class FunctionLoader {
  public:
    static constexpr int kSlotCount = qordbcli::kExportCount;

    // Clears every slot; with `load` set, loads the library and binds all exports.
    explicit FunctionLoader(bool load);
    ~FunctionLoader();
    FunctionLoader(const FunctionLoader&) = delete;
    FunctionLoader& operator=(const FunctionLoader&) = delete;

    // Releases the library (its result is not looked at) and clears every slot.
    void Unload();
    // Sets every slot and the module handle to null.
    void Clear();
    // Stores the address of each export of `module`, null or not.
    void BindAll(platform::LibraryHandle module);
    // Loads the library again; null and nothing changed when that fails.
    // Otherwise the library loaded before is released, the new one bound, and
    // the last address bound returned.
    void* Load();
    // Sets the runtime's locale for all categories; DbDescError 0 when refused.
    std::string SetLocale(const char* localeName);

    bool IsLoaded() const { return module_ != nullptr; }
    // The address in a slot (0..87), or null.
    void* Address(int slot) const;
    static const char* ExportName(Export e) { return qordbcli::kExports[Slot(e)].exportName; }
    // The name an unavailable export is reported under.
    static const char* PointerName(Export e) { return qordbcli::kExports[Slot(e)].pointerName; }

    // The bound export, or null.
    template <Export E>
    typename qordbcli::ExportFunction<E>::type* Get() const {
        return reinterpret_cast<typename qordbcli::ExportFunction<E>::type*>(slots_[Slot(E)]);
    }
    // The guard: the bound export, or DbDescError 10038 at `where` with the
    // pointer's name as its one argument.
    template <Export E>
    typename qordbcli::ExportFunction<E>::type* Require(const ExceptLocation& where) const {
        auto* function = Get<E>();
        if (!function)
            RaiseUnavailable(E, where);
        return function;
    }
    // The same where the location is made only when the export is missing.
    template <Export E>
    typename qordbcli::ExportFunction<E>::type* Require(CallSite where) const {
        auto* function = Get<E>();
        if (!function)
            RaiseUnavailable(E, where.Location());
        return function;
    }
    // The guard, then the call; the export's result is returned as it is.
    template <Export E, typename... Args>
    int32_t Call(const ExceptLocation& where, Args&&... args) const {
        return Require<E>(where)(std::forward<Args>(args)...);
    }
    // The same where the location is made only when the export is missing.
    template <Export E, typename... Args>
    int32_t Call(CallSite where, Args&&... args) const {
        auto* function = Get<E>();
        if (!function)
            RaiseUnavailable(E, where.Location());
        return function(std::forward<Args>(args)...);
    }

  private:
    static constexpr int Slot(Export e) { return static_cast<int>(e); }
    [[noreturn]] static void RaiseUnavailable(Export e, const ExceptLocation& where);

    platform::LibraryHandle module_ = nullptr;
    void* slots_[kSlotCount] = {};
};

// The process-wide binder, loaded during start-up (or at its first use, should
// that come earlier); it releases the library at exit.
FunctionLoader& Binder();

// The result convention: a non-zero result of an export is raised as
// DbDescError with that code, at `where`, with `args`.
void CheckResult(int32_t result, const ExceptLocation& where, const StrVector& args = StrVector());

// A buffer the client library hands out through an out-pointer. Release() is
// the guarded release of the normal path (DbDescError 10038 "pfFreePtr"
// without the export); a buffer still held when the holder goes away (an
// exception is propagating) is released quietly, when the export is there.
class LibraryBlock {
  public:
    LibraryBlock() = default;
    LibraryBlock(const LibraryBlock&) = delete;
    LibraryBlock& operator=(const LibraryBlock&) = delete;
    ~LibraryBlock() {
        if (block_)
            if (auto* freePtr = Binder().Get<Export::FreePtr_4>())
                freePtr(block_);
    }
    // For the export's out-pointer (void**).
    void** Out() { return &block_; }
    char* Data() const { return static_cast<char*>(block_); }
    void Release(const ExceptLocation& where) {
        ReleaseWith(Binder().Require<Export::FreePtr_4>(where));
    }
    // The same where the location is made only when the export is missing.
    void Release(CallSite where) { ReleaseWith(Binder().Require<Export::FreePtr_4>(where)); }

  private:
    void ReleaseWith(qordbcli::ExportFunction<Export::FreePtr_4>::type* freePtr) {
        void* block = block_;
        block_ = nullptr;
        if (block)
            freePtr(block);
    }

    void* block_ = nullptr;
};

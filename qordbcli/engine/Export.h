// The frame of an implemented export: injected faults first, then the body
// under the engine lock with every exception mapped to a code; on a non-zero
// result the buffer outputs are cleared (null pointers, zero lengths) so that
// no buffer is handed out with a failure.
#pragma once

#include <cstdint>
#include <string_view>

#include "qordbcli/engine/Guard.h"
#include "qordbcli/qordbcli_abi.h"

namespace qordb {

constexpr int SlotOf(std::string_view exportName) {
    for (const auto& e : qordbcli::kExports) {
        if (std::string_view(e.exportName) == exportName) {
            return e.slot;
        }
    }
    return -1;
}

// An export's slot, found from its name when the program is compiled.
struct ExportSlot {
    int slot;
    consteval ExportSlot(const char* exportName) : slot(SlotOf(exportName)) {
        if (slot < 0) {
            throw "not an export name";
        }
    }
};

// The code injected for the next call of the export in `slot`, or 0: from
// the environment (TakeEnvFault) or through the admin API.
int32_t TakeInjected(int slot);
// Counts the call for QORDB_FAULT and QORDB_FAULT_TRACE; the code when it is
// the call that fails, else 0.
int32_t TakeEnvFault(int slot);

inline void ClearOutput(void** p) {
    if (p) {
        *p = nullptr;
    }
}
inline void ClearOutput(char** p) {
    if (p) {
        *p = nullptr;
    }
}
inline void ClearOutput(int32_t* length) {
    if (length) {
        *length = 0;
    }
}

// Damage met inside a named transaction ends it, as an I/O error does
// (Connections.h): each call notes the connection it reads or writes through
// from its start, and after a call that answered 10070 that connection's
// transaction is aborted.
void StartCall();
void AbortOnDamage();
// The connection noted for the call; notes another (0: none) instead.
int32_t NoteCallConnection(int32_t handle);

// Runs `work`, which reads through a session of its own (another service's
// file), with no connection noted: damage met there ends nothing of the
// caller's. The note is put back when `work` ends without failing.
template <class Work>
auto ThroughOwnSession(Work&& work) {
    const int32_t noted = NoteCallConnection(0);
    auto result = work();
    NoteCallConnection(noted);
    return result;
}

template <class Body, class... Outputs>
int32_t RunExport(ExportSlot exportSlot, Body&& body, Outputs... outputs) noexcept {
    const int slot = exportSlot.slot;
    int32_t rc = Guarded([&]() -> int32_t {
        StartCall();
        if (int32_t injected = TakeInjected(slot)) {
            return injected;
        }
        return body();
    });
    if (rc == kDamaged) {
        Guarded([] {
            AbortOnDamage();
            return kOk;
        });
    }
    if (rc != kOk) {
        (ClearOutput(outputs), ...);
    }
    return rc;
}

}  // namespace qordb

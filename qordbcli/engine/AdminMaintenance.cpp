// The admin API's switches for the maintenance and package exports.
#include <array>
#include <cstdlib>
#include <random>

#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Maintenance.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace qordb {
namespace {

// One entry per export slot: how many more calls still receive the injected outputs, and the
// outputs they receive.
struct OutputInjection {
    int32_t count = 0;
    InjectedOutputs outputs;
};

// Allocated once and never destroyed, so the table outlives static destruction; it is indexed by
// export slot, from 0 to kExportCount - 1.
std::array<OutputInjection, qordbcli::kExportCount>& OutputInjections() {
    static auto* table = new std::array<OutputInjection, qordbcli::kExportCount>();
    return *table;
}

// The exports that honour injected outputs.
constexpr int kOutputSlots[] = {SlotOf("_GetServiceNames@16"), SlotOf("_GetAllBinaryDescriptor@16"),
                                SlotOf("_CallExtFnc@24"), SlotOf("_GetRecLocks@12")};

// The user given by qordb_admin_set_initial_user; while it is empty, GetInitialUser reads the
// environment instead.
std::optional<InitialUser>& ConfiguredUser() {
    static auto* user = new std::optional<InitialUser>();
    return *user;
}

// An unset variable gives the same empty string as one set to nothing, and the callers treat both
// alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A password of upper-case letters that is never shown anywhere.
std::string RandomPassword() {
    // Each of the 24 characters is drawn on its own from the 26 letters 'A' to 'Z'.
    std::random_device device;
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::string password(24, 'A');
    for (char& c : password) {
        c = static_cast<char>(letter(device));
    }
    return password;
}

}  // namespace

// Hands out a slot's outputs at most `count` times. With a count of 2, the first two calls get the
// outputs and the third gets nullopt. The outputs are returned by value, so the stored ones stay
// for the remaining calls.
std::optional<InjectedOutputs> TakeInjectedOutputs(int slot) {
    if (slot < 0 || slot >= qordbcli::kExportCount) {
        return std::nullopt;
    }
    OutputInjection& i = OutputInjections()[slot];
    if (i.count <= 0) {
        return std::nullopt;
    }
    --i.count;
    return i.outputs;
}

// The configured user wins, then the environment, then defaults. With no password configured or
// set in the environment, each call makes a new random password, so two calls give different
// passwords.
InitialUser GetInitialUser() {
    if (ConfiguredUser()) {
        return *ConfiguredUser();
    }
    InitialUser user{Environment("QORDB_INITIAL_USER"), Environment("QORDB_INITIAL_PASSWORD")};
    if (user.name.empty()) {
        user.name = "ADMIN";
    }
    if (user.password.empty()) {
        user.password = RandomPassword();
    }
    return user;
}

// Clears the injections of every slot and the configured user.
void ResetMaintenance() {
    OutputInjections().fill(OutputInjection{});
    ConfiguredUser().reset();
}

}  // namespace qordb

using namespace qordb;

int32_t qordb_admin_inject_outputs(const char* exportName, int32_t count, const void* bytes,
                                   int32_t byteLen, int32_t countValue) {
    return Guarded([&]() -> int32_t {
        if (!exportName || byteLen < 0 || (byteLen > 0 && !bytes)) {
            return kBadPointer;
        }
        int slot = SlotOf(exportName);
        bool honoured = false;
        // A name that SlotOf does not know gives a negative slot, which matches none of
        // kOutputSlots.
        for (int s : kOutputSlots) {
            honoured = honoured || (slot >= 0 && s == slot);
        }
        if (!honoured) {
            return kUnavailable;
        }
        OutputInjection& i = OutputInjections()[slot];
        // A negative count is stored as 0, which makes TakeInjectedOutputs give nothing, the same
        // as having no injection.
        i.count = count < 0 ? 0 : count;
        // Cleared first so that a byteLen of 0 replaces any earlier bytes with none.
        i.outputs.bytes.clear();
        if (byteLen > 0) {
            i.outputs.bytes.assign(static_cast<const char*>(bytes), static_cast<size_t>(byteLen));
        }
        i.outputs.countValue = countValue;
        return kOk;
    });
}

// A null user drops the configured user and goes back to the environment. A non-null user needs a
// non-null password.
int32_t qordb_admin_set_initial_user(const char* user, const char* password) {
    return Guarded([&]() -> int32_t {
        if (!user) {
            ConfiguredUser().reset();
            return kOk;
        }
        if (!password) {
            return kBadPointer;
        }
        ConfiguredUser() = InitialUser{user, password};
        return kOk;
    });
}

// Guarded's return code is dropped: the result is the count alone, 0 when there are no
// connections.
int32_t qordb_admin_live_connections(void) {
    int32_t count = 0;
    Guarded([&]() -> int32_t {
        ForEachConnection([&](Connection&) { ++count; });
        return kOk;
    });
    return count;
}

// Service administration inside the engine: what the admin API sets for the
// maintenance and package exports (injected outputs, the initial user of a
// new service).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qordb {

// Outputs injected by qordb_admin_inject_outputs for the next call of the
// export in `slot`, or none.
struct InjectedOutputs {
    std::string bytes;
    int32_t countValue = 0;
};
std::optional<InjectedOutputs> TakeInjectedOutputs(int slot);

// The initial user of a service made by _CreateDatabase@16: set through the
// admin API, else QORDB_INITIAL_USER (default "ADMIN") and
// QORDB_INITIAL_PASSWORD, else a random password nobody knows.
struct InitialUser {
    std::string name;
    std::string password;
};
InitialUser GetInitialUser();

// Back to defaults: no injected outputs, the initial user from the environment.
void ResetMaintenance();

}  // namespace qordb

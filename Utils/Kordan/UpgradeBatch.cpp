#include "Utils/Kordan/UpgradeBatch.h"

#include "GenModules/QorUtils/QorExceptBase.h"

void RunUpgradeBatch(DbDescMap& /*map*/, const std::string& /*sql*/) {
    // The client-side SQL runner is not part of this build yet: refuse, so
    // that the caller rolls back the renumbering it began.
    throw QorExceptBase("The SQL runner is not available: the upgrade was rolled back.", QOR_HERE,
                        nullptr);
}

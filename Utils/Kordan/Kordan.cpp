#include "Utils/Kordan/Kordan.h"

#include <string>

#include "GenModules/QorUtils/QorWinUtils.h"
#include "GenModules/apputils/ProgramFrame.h"
#include "Utils/Kordan/UpgradeSql.h"

namespace {

// Kordan's own string table; a missing text is empty.
std::string LoadText(uint32_t id) {
    return LoadResStringByModule(id, "", false, false);
}

// The program's frame, built before KordanMain runs.
ProgramFrame KordanFrame(LoadText, UpgradeVehicleTypes,
                         {"Utils/Kordan/Kordan", __LINE__, __LINE__, __LINE__});

}  // namespace

int KordanMain(int argc, char** argv) {
    // The batch is composed from the program's own texts before anything runs.
    UpgradeSql();
    return KordanFrame.Main(argc, argv);
}

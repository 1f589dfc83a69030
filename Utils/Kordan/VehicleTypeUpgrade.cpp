// Kordan's job: renumbers the vehicles' type ids from the old list to the
// new one and reloads the type tables with the built-in SQL batch, all in
// the transaction "VELDRA". Either all of it is committed or none of it: a
// statement of the batch that fails, or a batch that does not parse, rolls
// everything back (a partial upgrade would renumber the vehicles a second
// time at the next run).
#include <cstdint>
#include <locale>
#include <stdexcept>
#include <string>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorCliStl/TransactionScope.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "GenModules/QorUtils/QorWinUtils.h"
#include "Platform/Console.h"
#include "Platform/Cp1250.h"
#include "Platform/Locales.h"
#include "Utils/Kordan/Kordan.h"
#include "Utils/Kordan/UpgradeBatch.h"
#include "Utils/Kordan/UpgradeSql.h"

using namespace platform::literals;

namespace {

constexpr uint32_t kNothingToDoText = 19;
// The name of new type 14: present once the upgrade has been done.
constexpr auto kUpgradedName = "személygépkocsi"_cp1250;

// The user's default language as a standard locale; the classic locale when
// the system has none for it.
std::locale DefaultLocale() {
    try {
        return platform::MakeLocale(qorutils::GetDefaultLocaleName(true, false, false));
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

// Whether type 14 already carries its new name.
bool IsUpgraded(RecTable& types, const std::locale& locale) {
    types.GetFld("JMF_ID").SetInt(14);
    if (!types.FindRecByKey("JMF_ID", 5))
        return false;
    return qorutils::CompareCollate(types.GetFld("JMF_Nev").GetCStr(),
                                    std::string(kUpgradedName.view()), &locale, false) == 0;
}

// Each fetched vehicle once, its new type id computed from the value it had
// before the run. A vehicle that can no longer be written is passed over.
// The field is the table's, whichever row it stands on: looked up once.
void RenumberVehicles(RecTable& vehicles) {
    RecFld& type = vehicles.GetFld("JMF_ID");
    while (vehicles.NextStoredRow()) {
        const int32_t old = type.GetLong();
        const int32_t renumbered = RenumberedVehicleType(old);
        if (renumbered == old)
            continue;
        type.SetLong(renumbered);
        vehicles.ModRec(false);
    }
}

}  // namespace

void UpgradeVehicleTypes(DbDescMap& map) {
    DbDesc car = map.GetDbDesc("Car");
    DbDesc alap = map.GetDbDesc("Alap");
    RecTable vehicles(car, "Gepjarmu");
    RecTable types(car, "JarmFaj");
    const std::locale locale = DefaultLocale();
    auto nothingToDo = [] {
        const std::string text = LoadResStringByModule(kNothingToDoText, "", false, false);
        platform::ConsoleWrite(stdout, text + "\n");
    };

    // An upgraded catalogue is left without a transaction.
    if (IsUpgraded(types, locale)) {
        nothingToDo();
        return;
    }

    // What decides and what is written is read under the transaction: another
    // run may have upgraded the catalogue while this one waited for it, and a
    // vehicle fetched before it could overwrite a change committed meanwhile.
    TransactionScope transaction(map, "VELDRA", QOR_HERE);
    if (IsUpgraded(types, locale)) {
        transaction.Rollback();
        nothingToDo();
        return;
    }
    vehicles.FindList("", 5);
    vehicles.SetKey("GJ_ID");
    RenumberVehicles(vehicles);
    RunUpgradeBatch(map, UpgradeSql());
    // The runner drops what the statements' printer throws: output that
    // failed meanwhile stops the run here, before anything is committed.
    platform::FlushStandardOutput();
    transaction.Commit();
}

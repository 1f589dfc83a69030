// The vehicle-type upgrade: not built yet, so the job changes nothing.
#include "Utils/Kordan/Kordan.h"

void UpgradeVehicleTypes(DbDescMap& /*map*/) {}

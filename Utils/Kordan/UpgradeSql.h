// The data of the vehicle-type upgrade: the renumbering of the old type ids
// and the SQL batch that reloads the type tables.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Old type id -> new type id (17 pairs, -1 to itself). An id that is not an
// old id keeps its value.
const std::map<int32_t, int32_t>& VehicleTypeRenumbering();
// The new id of a vehicle whose type id is `id` before the upgrade.
int32_t RenumberedVehicleType(int32_t id);

// Composes the batch from its fixed text and the 46 type names of the
// program's own string table (ids 20-66 without 37, code page 1250): 113
// statements, each ended by ";", nothing between them.
std::string BuildUpgradeSql();
// The batch, composed at its first use (KordanMain asks for it before the
// run, so it is complete before any connection).
const std::string& UpgradeSql();

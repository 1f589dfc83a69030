// Runs the upgrade's SQL batch on the connection of the map, inside the
// transaction the caller holds, printing every statement's result. Throws
// when any statement fails or the batch does not parse, so that the caller
// rolls the whole upgrade back.
#pragma once

#include <string>

class DbDescMap;

void RunUpgradeBatch(DbDescMap& map, const std::string& sql);

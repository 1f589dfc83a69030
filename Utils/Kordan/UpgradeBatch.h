// Runs the upgrade's SQL batch on the connection of the map, inside the
// transaction the caller holds, printing every statement's result. Throws
// when any statement fails or the batch does not parse, so that the caller
// rolls the whole upgrade back.
#pragma once

#include <string>

#include "Utils/Kordan/SqlResultPrinter.h"

class DbDescMap;

// Reports one statement's result (the runner is the argument).
using StatementPrinter = void (*)(RecFileImport* runner);

void RunUpgradeBatch(DbDescMap& map, const std::string& sql,
                     StatementPrinter print = PrintSqlResult);

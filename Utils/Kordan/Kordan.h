// Kordan: upgrades the vehicle-type catalogue of the application's databases.
// It runs in the repair programs' frame (ProgramFrame): options -se, -usr,
// -psw and -app, connection, the environment check of the -app
// application, then its job, the upgrade. Result codes: 0 done or help, -1
// argument error, -2 library exception, -3 other standard exception, -4
// anything else.
#pragma once

class DbDescMap;

// The program; returns its result code.
int KordanMain(int argc, char** argv);

// The job on the open databases of the connection.
void UpgradeVehicleTypes(DbDescMap& map);

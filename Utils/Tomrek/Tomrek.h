// Tomrek: recreates the work-sheet items that store movements, reservations
// and advance bookings still link to but that are missing. The program takes a
// connect string "user/password@database" as its one argument, or asks for
// the three parts at the console, connects to the database service, runs the
// repair in the transaction "Tomrek" and prints its counts. Exit codes: 0
// success, 13 incomplete connect string (or a password typed at the prompt
// that holds '@'), 10014 no connection, the code of a library exception (-1
// for one that carries only a text), 10016 for memory that ran out (as the
// library's), 1 for anything else (standard output that cannot be written
// included; another failure is named in one line on standard error). A
// failure met while the report of an earlier one is printed keeps the
// earlier one's code. No argument stays readable in the process's command
// line.
#pragma once

#include <string>

class QoConn;
class DbDescMap;

// The user id of the logged-in user; the repair writes it as the creator and
// last modifier of every item it creates.
extern int CurrentUserId;

// The program: connects, repairs, reports; returns the exit code.
int TomrekMain(int argc, char** argv);

// Connects with the connect string (none: asked for at the console) and opens
// the service's databases into `map`. 0 when connected, 13 when the connect
// string is incomplete, 10014 when the service refused the connection; library
// exceptions pass through.
int ConnectDatabase(const std::string* connectString, QoConn& conn, DbDescMap& map);
// Asks for user, password (not echoed) and database; composes the connect
// string. False, with the string empty and the database not asked for, when
// the password holds '@', which the connect string would take for the end of
// the password.
bool PromptConnectString(std::string& connectString);
// Splits "user/password@service": 0, or 17 after printing which part is missing.
int ParseConnectString(const std::string& text, std::string& service, std::string& user,
                       std::string& password);

void PrintBanner();
// The banner and the usage line.
void PrintUsage();

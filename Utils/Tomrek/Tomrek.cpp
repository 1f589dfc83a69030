#include "Utils/Tomrek/Tomrek.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/TransactionScope.h"
#include "GenModules/QorUtils/QorExceptBase.h"
#include "GenModules/QorUtils/QorVersionControl.h"
#include "Platform/Console.h"
#include "Platform/Wipe.h"
#include "Utils/Tomrek/ErrorReport.h"
#include "Utils/Tomrek/WorkItemRepair.h"

int CurrentUserId = 0;

namespace {

constexpr size_t kPromptLineLength = 30;
// The password is not limited by the prompt; the connection refuses one that
// does not fit its login data.
constexpr size_t kPromptPasswordLength = 1024;
constexpr int kExitIncomplete = 13;
constexpr int kExitNoConnection = 10014;
constexpr int kMissingPart = 17;
// Kept byte for byte (two spaces) as users and scripts see it.
constexpr const char* kBadPassword = "Bad  password param!";
// Any failure that is no library exception, standard output failing included.
constexpr int kExitOther = 1;
// The last word's lines on standard error (UTF-8, written as they are): for
// memory that ran out (the library's text for it), and for a failure that is
// no library exception.
constexpr const char* kNoMemoryLine = "Nincs elég memória!";
constexpr const char* kExceptionLine = "Exception: ";
constexpr const char* kUnknownLine = "Unknown exception!";

// The next token of `text` from `pos` that ends at `delimiter`: delimiters at
// its start are skipped; false when nothing is left.
bool NextToken(std::string_view text, size_t& pos, char delimiter, std::string& token) {
    while (pos < text.size() && text[pos] == delimiter)
        ++pos;
    if (pos >= text.size())
        return false;
    size_t end = text.find(delimiter, pos);
    if (end == std::string_view::npos)
        end = text.size();
    token.assign(text.substr(pos, end - pos));
    pos = end < text.size() ? end + 1 : end;
    return true;
}

}  // namespace

int ParseConnectString(const std::string& connectString, std::string& service, std::string& user,
                       std::string& password) {
    // The text ends at a zero byte, as a C string would.
    const std::string_view text(connectString.c_str());
    size_t pos = 0;
    if (!NextToken(text, pos, '/', user)) {
        // Kept byte for byte (two spaces) as users and scripts see it.
        platform::ConsolePrint("Bad  username param!");
        return kMissingPart;
    }
    if (!NextToken(text, pos, '@', password)) {
        platform::ConsolePrint(kBadPassword);
        return kMissingPart;
    }
    if (!NextToken(text, pos, ' ', service)) {
        platform::ConsolePrint("Bad connection param!");
        return kMissingPart;
    }
    return 0;
}

bool PromptConnectString(std::string& connectString) {
    std::string user, password, database;
    platform::WipeOnExit secrets{&password};
    platform::ConsolePrint("User: ");
    platform::ReadConsoleLine(user, kPromptLineLength);
    connectString = user + "/";
    platform::ConsolePrint("Password: ");
    platform::ReadConsolePassword(password, kPromptPasswordLength);
    // The connect string ends the password at its first '@': a password
    // holding one would be cut there, its rest taken for the service.
    if (password.find('@') != std::string::npos) {
        connectString.clear();
        platform::ConsolePrint("\n");
        return false;
    }
    connectString += password;
    platform::ConsolePrint("\nDatabase: ");
    connectString += "@";
    platform::ReadConsoleLine(database, kPromptLineLength);
    connectString += database;
    return true;
}

int ConnectDatabase(const std::string* connectString, QoConn& conn, DbDescMap& map) {
    std::string text, service, user, password;
    platform::WipeOnExit secrets{&text, &password};
    if (connectString) {
        text = *connectString;
    } else if (!PromptConnectString(text)) {
        platform::ConsolePrint(kBadPassword);
        return kExitIncomplete;
    }
    if (ParseConnectString(text, service, user, password) != 0)
        return kExitIncomplete;
    if (!conn.Connect(service, user, password, false)) {
        platform::ConsolePrint("Cannot create connection!\n");
        return kExitNoConnection;
    }
    map.SetHandler(conn.GetHandle());
    map.LoadAll(false);
    return 0;
}

void PrintBanner() {
    VerNumber version = QorVersionControl().GetFileVersionNumber();
    platform::ConsolePrintf(stdout, "Tomrek tool\n   version: %i.%i.%i.%i\n\n", version.GetMajor(),
                            version.GetMinor(), version.GetRelease(), version.GetBuild());
}

void PrintUsage() {
    PrintBanner();
    platform::ConsolePrint("Tomrek user/password@database\n");
}

namespace {

// Memory that ran out ends the run as the library's 10016 does: its report
// (where that cannot be made, TomrekMain's last word says it).
void ReportNoMemory() {
    platform::ConsolePrint(
        FormatErrorReport(DbDescError(dberr::kNoMemory, QOR_HERE, StrVector(), nullptr)));
}

// The run: its result code in `result`, set before a failure's report is
// printed, so that a failure met while the report is printed keeps it.
// Standard output that fails while a report is written leaves as
// StandardOutputError.
void RunTomrek(int argc, char** argv, int& result) {
    try {
        // The map goes before the connection, which disconnects as it goes.
        QoConn conn;
        DbDescMap map;
        // Exactly one argument is the connect string; otherwise it is asked for.
        bool given = argc == 2;
        std::string argument;
        platform::WipeOnExit secrets{&argument};
        bool whole = true;
        if (given)
            whole = platform::FromTerminalExact(argv[1], argument);
        // No argument stays readable in the command line given (the
        // process's own was blanked as it started): the connect string holds
        // a password, and so may any argument of a run that asks for one.
        for (int i = 1; i < argc; ++i)
            platform::WipeBytes(argv[i], std::strlen(argv[i]));
        // A connect string whose bytes do not all convert is malformed.
        if (!whole) {
            result = kExitIncomplete;
            platform::ConsolePrint("Bad connection param!");
            PrintUsage();
            return;
        }
        int connected = ConnectDatabase(given ? &argument : nullptr, conn, map);
        if (connected != 0) {
            result = connected;
            PrintUsage();
            return;
        }
        CurrentUserId = conn.GetUserId();

        WorkItemCounts counts;
        {
            PrintBanner();
            // The repair's writes are undone unless committed; a failure of
            // the rollback itself does not hide the error that caused it.
            TransactionScope transaction(map, "Tomrek", QOR_HERE);
            RepairWorkSheetItems(map, counts);
            transaction.Commit();
        }
        // Printed once the items are committed, never for work that was undone,
        // and at once: a run ended after its commit has already said so.
        platform::ConsolePrint(FormatCounts(counts));
        platform::FlushStandardOutput();
        result = 0;
    } catch (const QorExceptBase& e) {
        result = e.GetErrCode();
        platform::ConsolePrint(FormatErrorReport(e));
    } catch (const std::bad_alloc&) {
        result = dberr::kNoMemory;
        ReportNoMemory();
    } catch (const platform::StandardOutputError&) {
        // Its line comes from EndStandardOutput.
        result = kExitOther;
    } catch (const std::exception& e) {
        result = kExitOther;
        platform::LastWord(kExceptionLine, e.what());
    } catch (...) {
        result = kExitOther;
        platform::LastWord(kUnknownLine);
    }
}

}  // namespace

int TomrekMain(int argc, char** argv) {
    // The connect string holds a clear password from the start.
    platform::KeepFromCoreDumps();
    int result = kExitOther;
    try {
        RunTomrek(argc, argv, result);
    } catch (const platform::StandardOutputError&) {
        // Met while the error report was written: said below.
    } catch (const std::bad_alloc&) {
        // The last word, met while a failure was reported: its code stays.
        platform::LastWord(kNoMemoryLine);
    } catch (const std::exception& e) {
        platform::LastWord(kExceptionLine, e.what());
    } catch (...) {
        platform::LastWord(kUnknownLine);
    }
    // Output that could not be written fails the run, after its transaction
    // was rolled back (or, met after the commit, with the repair kept).
    if (!platform::EndStandardOutput())
        result = kExitOther;
    return result;
}

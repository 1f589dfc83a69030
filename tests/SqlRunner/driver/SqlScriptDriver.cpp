// A small program for the runner's fault sweep: connects to a service, runs a
// script file client-side through RecFileImport (Open with no target) and
// prints each statement's number and status as it completes. Exit status 0
// when the script's last statement (its COMMIT) succeeded, 1 when it did not,
// 2 when no connection was made or the database SHOP did not open, 3 for a
// library error that left the run.
//
// With "-" for the script it reads standard input line by line and runs each
// line as a text once the line is there, on the same runner, so a test holds
// it logged in (and in its transaction) between two lines.
//
//   sql_script_driver <service> <user> <password> <script>|-
#include <cstdio>
#include <iostream>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecFileImport.h"

namespace {

// The database the script works on.
constexpr const char* kDatabase = "SHOP";

struct Progress {
    RecFileImport* runner = nullptr;
    int statement = 0;
    std::string last;
};

void Report(void* value) {
    Progress& progress = *static_cast<Progress*>(value);
    progress.last = progress.runner->GetStatus();
    std::printf("%d %s\n", ++progress.statement, progress.last.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s service user password script\n", argv[0]);
        return 2;
    }
    int status = 0;
    try {
        QoConn conn;
        if (!conn.Connect(argv[1], argv[2], argv[3]) || !conn.GetDbDescMap().LoadAll()) {
            std::printf("no connection\n");
            return 2;
        }
        // A database that does not open is left out of the map.
        if (!conn.GetDbDescMap().HasDbDesc(kDatabase)) {
            std::printf("%s not open\n", kDatabase);
            return 2;
        }
        {
            RecFileImport runner;
            Progress progress;
            progress.runner = &runner;
            runner.SetProgressCallback(&progress, Report);
            if (std::string(argv[4]) == "-") {
                runner.Attach(conn.GetDbDescMap(), false);
                std::printf("ready\n");
                std::fflush(stdout);
                for (std::string line; std::getline(std::cin, line);)
                    runner.RunText(line);
            } else {
                runner.Open(argv[4], conn.GetDbDescMap(), "");
            }
            status = progress.last == "COMMIT:SUCCESS:0" ? 0 : 1;
        }
        conn.Disconnect();
    } catch (const QorExceptBase& e) {
        std::printf("error %d %s\n", e.GetErrCode(), e.what());
        return 3;
    }
    return status;
}

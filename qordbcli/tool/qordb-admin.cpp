// qordb-admin: builds a service of the qordbcli stand-in from fixture files.
//
//   qordb-admin [--home DIR] build [--server S] [--service NAME]
//               [--user NAME --password PW] FILE...
//
// Files are read in order as one fixture (format: README.md, "Fixture
// services"); options override the fixture's server, service and initial user.
// The initial user's password given with --user comes from --password, else
// from QORDB_ADMIN_PASSWORD, else from a prompt when standard input is a
// terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/Console.h"
#include "Platform/Wipe.h"
#include "qordbcli/fixture/Fixture.h"

namespace {

constexpr size_t kPasswordLength = 1024;

// The password of --user when --password did not give one.
bool AskPassword(const std::string& user, std::string& password) {
    if (const char* env = std::getenv("QORDB_ADMIN_PASSWORD")) {
        password = env;
        return true;
    }
    if (!isatty(STDIN_FILENO)) {
        std::fputs(
            "qordb-admin: no password for --user (--password, QORDB_ADMIN_PASSWORD or "
            "a terminal)\n",
            stderr);
        return false;
    }
    std::fprintf(stderr, "Password of %s: ", user.c_str());
    bool read = platform::ReadConsolePassword(password, kPasswordLength);
    std::fputs("\n", stderr);
    return read;
}

int Usage() {
    std::fputs(
        "usage: qordb-admin [--home DIR] build [--server S] [--service NAME]\n"
        "                   [--user NAME --password PW] FILE...\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    platform::KeepFromCoreDumps();  // it may hold a clear password
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    if (i + 1 < args.size() && args[i] == "--home") {
        setenv("QORDB_HOME", args[i + 1].c_str(), 1);
        i += 2;
    }
    if (i >= args.size() || args[i] != "build") {
        return Usage();
    }
    ++i;
    std::string server, service, user, password;
    bool passwordGiven = false;
    std::vector<std::string> files;
    for (; i < args.size(); ++i) {
        std::string* target = args[i] == "--server"     ? &server
                              : args[i] == "--service"  ? &service
                              : args[i] == "--user"     ? &user
                              : args[i] == "--password" ? &password
                                                        : nullptr;
        if (target) {
            if (++i >= args.size()) {
                return Usage();
            }
            *target = args[i];
            passwordGiven = passwordGiven || target == &password;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.empty()) {
        return Usage();
    }
    qordb::Fixture fixture;
    std::string error;
    for (const std::string& file : files) {
        if (!qordb::ParseFixtureFile(file, fixture, error)) {
            std::fprintf(stderr, "qordb-admin: %s\n", error.c_str());
            return 1;
        }
    }
    if (!server.empty())
        fixture.server = server;
    if (!service.empty())
        fixture.service = service;
    if (!user.empty()) {
        if (!passwordGiven && !AskPassword(user, password))
            return 2;
        fixture.user = user;
        fixture.password = password;
    }
    bool built = qordb::BuildFixture(fixture, error);
    platform::WipeText(password);
    platform::WipeText(fixture.password);
    if (!built) {
        std::fprintf(stderr, "qordb-admin: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

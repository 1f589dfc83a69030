// qordb-admin: builds a service of the qordbcli stand-in from fixture files.
//
//   qordb-admin [--home DIR] build [--server S] [--service NAME]
//               [--user NAME [--password PW]] FILE...
//   qordb-admin --help
//
// Files are read in order as one fixture (format: README.md, "Fixture
// services"); options override the fixture's server, service and initial user.
// The initial user's password given with --user comes from --password, else
// from QORDB_ADMIN_PASSWORD, else from a prompt when standard input is a
// terminal. Options may stand anywhere and take their value as the next word
// or after '='.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Console.h"
#include "Platform/Wipe.h"
#include "qordbcli/fixture/Fixture.h"

namespace {

constexpr size_t kPasswordLength = 1024;

constexpr const char* kUsage =
    "usage: qordb-admin [--home DIR] build [--server S] [--service NAME]\n"
    "                   [--user NAME [--password PW]] FILE...\n"
    "       qordb-admin --help\n";

constexpr const char* kHelp =
    "Builds a service of the client library stand-in from fixture files, read in\n"
    "order as one fixture. A build that fails leaves nothing behind.\n"
    "\n"
    "  --home DIR        the folder of the services (default: QORDB_HOME, else\n"
    "                    ~/.local/share/qordb)\n"
    "  --server S        the server, instead of the fixture's\n"
    "  --service NAME    the service, instead of the fixture's\n"
    "  --user NAME       the initial user, instead of the fixture's; its password\n"
    "  --password PW     from --password, else QORDB_ADMIN_PASSWORD, else a prompt\n"
    "                    on the terminal\n"
    "  -h, --help        this text\n"
    "Options may stand anywhere; their value follows as the next word or after '='.\n"
    "\n"
    "Exit status: 0 built, 1 the fixture or the build failed, 2 bad usage.\n";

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
    std::fputs(kUsage, stderr);
    return 2;
}

int Help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

struct BuildOptions {
    std::string server, service, user, password;
    bool passwordGiven = false;
    std::vector<std::string> files;
};

// The command line: options anywhere, then the verb and the files. -1 to go
// on with the build, otherwise the exit status.
int Parse(int argc, char** argv, BuildOptions& o) {
    enum { kHome = 1, kServer, kService, kUser, kPassword };
    static const option options[] = {{"home", required_argument, nullptr, kHome},
                                     {"server", required_argument, nullptr, kServer},
                                     {"service", required_argument, nullptr, kService},
                                     {"user", required_argument, nullptr, kUser},
                                     {"password", required_argument, nullptr, kPassword},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    // getopt_long's messages name the program as its own messages do.
    static char name[] = "qordb-admin";
    argv[0] = name;
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        switch (c) {
            case kHome:
                setenv("QORDB_HOME", optarg, 1);
                break;
            case kServer:
                o.server = optarg;
                break;
            case kService:
                o.service = optarg;
                break;
            case kUser:
                o.user = optarg;
                break;
            case kPassword:
                o.password = optarg;
                o.passwordGiven = true;
                // The password does not stay readable in the process's command line.
                platform::WipeBytes(optarg, std::strlen(optarg));
                break;
            case 'h':
                return Help();
            default:  // getopt_long has said what was wrong
                return Usage();
        }
    }
    if (optind >= argc || std::string(argv[optind]) != "build" || optind + 1 >= argc)
        return Usage();
    o.files.assign(argv + optind + 1, argv + argc);
    return -1;
}

int Build(BuildOptions& o) {
    qordb::Fixture fixture;
    std::string error;
    for (const std::string& file : o.files) {
        if (!qordb::ParseFixtureFile(file, fixture, error)) {
            std::fprintf(stderr, "qordb-admin: %s\n", error.c_str());
            return 1;
        }
    }
    if (!o.server.empty())
        fixture.server = o.server;
    if (!o.service.empty())
        fixture.service = o.service;
    if (!o.user.empty()) {
        if (!o.passwordGiven && !AskPassword(o.user, o.password))
            return 2;
        fixture.user = o.user;
        fixture.password = o.password;
    }
    bool built = qordb::BuildFixture(fixture, error);
    platform::WipeText(o.password);
    platform::WipeText(fixture.password);
    if (!built) {
        std::fprintf(stderr, "qordb-admin: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::KeepFromCoreDumps();  // it may hold a clear password
    BuildOptions o;
    if (int status = Parse(argc, argv, o); status >= 0)
        return status;
    return Build(o);
}

// qordb-admin: builds a service of the qordbcli stand-in from fixture files,
// checks a service, converts one of the previous storage format, and writes
// the registry key the programs connect to a service by.
//
//   qordb-admin [--home DIR] build [--server S] [--service NAME]
//               [--user NAME [--password PW]] FILE...
//   qordb-admin [--home DIR] check [--server S] SERVICE
//   qordb-admin [--home DIR] upgrade [--server S] SERVICE
//   qordb-admin configure [--server S] [--service NAME] KEY
//   qordb-admin --help | --version
//
// Files are read in order as one fixture (format: README section "Building
// a service (qordb-admin)"); options override the fixture's server, service
// and initial user. The initial user's password given with --user comes from
// --password, else from QORDB_ADMIN_PASSWORD, else from a prompt when standard
// input is a terminal. Options may stand anywhere and take their value as the
// next word or after '='; a verb refuses an option its usage line does not
// give it. check and upgrade name a service of the server (default
// "localhost").
//
// From the pre-initialisation entry on, the password is out of the process's
// command line (read from the copy that entry keeps), the process is not
// dumpable, and output to a closed pipe fails as a write.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "Platform/Console.h"
#include "Platform/NameCheck.h"
#include "Platform/Process.h"
#include "Platform/Registry.h"
#include "Platform/Wipe.h"
#include "qordbcli/fixture/Fixture.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

constexpr size_t kPasswordLength = 1024;
// The library's code for memory that ran out.
constexpr int32_t kNoMemory = 10016;

constexpr const char* kUsage =
    "usage: qordb-admin [--home DIR] build [--server S] [--service NAME]\n"
    "                   [--user NAME [--password PW]] FILE...\n"
    "       qordb-admin [--home DIR] check [--server S] SERVICE\n"
    "       qordb-admin [--home DIR] upgrade [--server S] SERVICE\n"
    "       qordb-admin configure [--server S] [--service NAME] KEY\n"
    "       qordb-admin --help | --version\n";

constexpr const char* kHelp =
    "build      builds a service of the client library stand-in from fixture files,\n"
    "           read in order as one fixture. A build that fails leaves nothing behind.\n"
    "check      checks every page, index and record of a service and says what it\n"
    "           found; changes nothing.\n"
    "upgrade    converts a service of the previous storage format (3) to this one;\n"
    "           the previous file stays beside it as <service>.qdb.v3.\n"
    "configure  writes the registry key KEY the programs connect by: its server and\n"
    "           service (given, else as the key has them, else localhost and KEY);\n"
    "           every other line of the registry file stays.\n"
    "\n"
    "  --home DIR        the folder of the services (default: QORDB_HOME, else\n"
    "                    ~/.local/share/qordb)\n"
    "  --server S        the server, instead of the fixture's (check, upgrade:\n"
    "                    default localhost; configure: the key's)\n"
    "  --service NAME    the service, instead of the fixture's (configure: the key's)\n"
    "  --user NAME       the initial user, instead of the fixture's; its password\n"
    "  --password PW     from --password, else QORDB_ADMIN_PASSWORD, else a prompt\n"
    "                    on the terminal\n"
    "  -h, --help        this text\n"
    "  --version         the version of qordb-admin\n"
    "Options may stand anywhere; their value follows as the next word or after '='.\n"
    "A verb takes only the options its usage line gives it.\n"
    "\n"
    "Exit status: 0 built, sound, converted or written; 1 the build failed, the\n"
    "service is damaged, unreadable or missing or could not be checked, the\n"
    "upgrade or the registry failed, standard output could not be written; 2 bad\n"
    "usage.\n";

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
    bool read = false;
    try {
        read = platform::ReadConsolePassword(password, kPasswordLength);
    } catch (const platform::StandardOutputError& e) {
        // What went to standard output before the prompt could not be written.
        std::fprintf(stderr, "\nqordb-admin: %s", e.what());
    }
    std::fputs("\n", stderr);
    return read;
}

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Standard output written out: 0, or 1 after saying on standard error that
// `what` could not be written, and why.
int Written(const char* what) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "qordb-admin: %s cannot be written: %s\n", what,
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
}

int Help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelp, stdout);
    return Written("the help");
}

int Version() {
    std::fputs("qordb-admin (QorRepairTools) " QOR_VERSION "\n", stdout);
    return Written("the version");
}

// The options, as bits of the set a command line gave.
enum Option : unsigned { kHome = 1, kServer = 2, kService = 4, kUser = 8, kPassword = 16 };

struct BuildOptions {
    std::string verb;
    std::string server, service, user, password;
    bool passwordGiven = false;
    unsigned given = 0;  // Option bits
    std::vector<std::string> files;
};

// "--password" or an abbreviation of it that getopt_long takes ("--p" on,
// no other option begins so), bare or with its value after '='.
bool IsPasswordOption(const char* arg, bool& glued) {
    static const char kName[] = "password";
    if (arg[0] != '-' || arg[1] != '-')
        return false;
    const char* name = arg + 2;
    size_t i = 0;
    while (kName[i] != '\0' && name[i] == kName[i])
        ++i;
    glued = name[i] == '=';
    return i > 0 && (name[i] == '\0' || glued);
}

// Whether an argument holds the password: "--password=PW", or the word after
// a bare "--password", which getopt_long takes as its value whatever it is.
// Runs before any initialiser (plain code).
bool HoldsPassword(const char* argument, const char* previous) {
    bool glued = false;
    if (IsPasswordOption(argument, glued))
        return glued;
    return previous && IsPasswordOption(previous, glued) && !glued;
}

// The options each verb's usage line gives it.
unsigned OptionsOf(const std::string& verb) {
    if (verb == "build")
        return kHome | kServer | kService | kUser | kPassword;
    if (verb == "configure")
        return kServer | kService;
    return kHome | kServer;  // check, upgrade
}

// The command line: options anywhere, then the verb and the files. -1 to go
// on with the verb, otherwise the exit status.
int Parse(int argc, char** argv, BuildOptions& o) {
    constexpr int kVersion = 32;
    static const option options[] = {{"home", required_argument, nullptr, kHome},
                                     {"server", required_argument, nullptr, kServer},
                                     {"service", required_argument, nullptr, kService},
                                     {"user", required_argument, nullptr, kUser},
                                     {"password", required_argument, nullptr, kPassword},
                                     {"help", no_argument, nullptr, 'h'},
                                     {"version", no_argument, nullptr, kVersion},
                                     {nullptr, 0, nullptr, 0}};
    // getopt_long's messages name the program as its own messages do.
    static char name[] = "qordb-admin";
    argv[0] = name;
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        if (c > 0 && c < kVersion)
            o.given |= static_cast<unsigned>(c);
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
                // Not kept in the command line's copy either.
                platform::WipeBytes(optarg, std::strlen(optarg));
                break;
            case 'h':
                return Help();
            case kVersion:
                return Version();
            default:  // getopt_long has said what was wrong
                return Usage();
        }
    }
    if (optind >= argc)
        return Usage();
    o.verb = argv[optind];
    o.files.assign(argv + optind + 1, argv + argc);
    if (o.verb != "build" && o.verb != "check" && o.verb != "upgrade" && o.verb != "configure") {
        std::fprintf(stderr, "qordb-admin: unknown verb '%s' (build, check, upgrade, configure)\n",
                     o.verb.c_str());
        return Usage();
    }
    for (const option* opt = options; opt->name; ++opt) {
        const auto bit = static_cast<unsigned>(opt->val);
        if (opt->val < kVersion && (o.given & bit) && !(OptionsOf(o.verb) & bit)) {
            std::fprintf(stderr, "qordb-admin: %s does not take --%s\n", o.verb.c_str(), opt->name);
            return Usage();
        }
    }
    if ((o.given & kPassword) && !(o.given & kUser)) {
        std::fputs("qordb-admin: build takes --password only with --user\n", stderr);
        return Usage();
    }
    // What the verb takes after it: files, or one name.
    const char* operand = o.verb == "build" ? "FILE" : o.verb == "configure" ? "KEY" : "SERVICE";
    if (o.files.empty()) {
        std::fprintf(stderr, "qordb-admin: %s needs a %s\n", o.verb.c_str(), operand);
        return Usage();
    }
    if (o.verb != "build" && o.files.size() != 1) {
        std::string given;
        for (const std::string& word : o.files)
            given += " '" + word + "'";
        std::fprintf(stderr, "qordb-admin: %s takes one %s, not %zu:%s\n", o.verb.c_str(), operand,
                     o.files.size(), given.c_str());
        return Usage();
    }
    return -1;
}

// check and upgrade: the report on standard output; 0 when sound or converted.
int OnService(const BuildOptions& o) {
    const std::string server = o.server.empty() ? "localhost" : o.server;
    const std::string& service = o.files.front();
    char* report = nullptr;
    const int32_t rc = o.verb == "check"
                           ? qordb_admin_check_service(server.c_str(), service.c_str(), &report)
                           : qordb_admin_upgrade_service(server.c_str(), service.c_str(), &report);
    int written = 0;
    if (report) {
        std::fputs(report, stdout);
        qordbcli_FreePtr_4(report);
        written = Written("the report");
    }
    if (rc == kNoMemory && o.verb == "check")
        std::fprintf(stderr,
                     "qordb-admin: check %s: the service could not be checked for want of "
                     "memory (code %d)\n",
                     service.c_str(), rc);
    else if (rc != 0)
        std::fprintf(stderr, "qordb-admin: %s %s: failed with code %d\n", o.verb.c_str(),
                     service.c_str(), rc);
    return rc == 0 && written == 0 ? 0 : 1;
}

// configure: the registry key KEY names the service and its server. A value
// not given keeps what the key has, else it defaults (localhost, KEY).
int Configure(const BuildOptions& o) {
    const std::string& key = o.files.front();
    // The programs copy the server and the service into 31-byte fields.
    constexpr size_t kField = 31;
    auto refused = [](const char* what, const std::string& name) {
        std::fprintf(stderr,
                     "qordb-admin: %s '%s' is not a name a service is known by (empty, too "
                     "long, or with '/', '\\', \"..\" or a control character)\n",
                     what, name.c_str());
        return 2;
    };
    if (!platform::IsSafeName(key, kField))
        return refused("the key", key);
    if (!o.server.empty() && !platform::IsSafeName(o.server, kField))
        return refused("--server", o.server);
    if (!o.service.empty() && !platform::IsSafeName(o.service, kField))
        return refused("--service", o.service);
    const std::string path = std::string(platform::kServiceConfigRoot) + "\\" + key;
    platform::RegKey k;
    auto text = [&](const char* name, const std::string& given, const std::string& fallback) {
        if (!given.empty())
            return given;
        uint32_t type = 0;
        std::string data;
        if (k.Query(name, type, data) && type == platform::kRegText && !data.empty() &&
            platform::IsSafeName(data.substr(0, data.size() - 1), kField))
            return data.substr(0, data.size() - 1);
        return fallback;
    };
    std::string server, service;
    bool ok = k.Create(path);
    if (ok) {
        server = text("server", o.server, "localhost");
        service = text("service", o.service, key);
        ok = k.SetText("server", server) && k.SetText("service", service);
    }
    if (!ok) {
        std::fprintf(stderr, "qordb-admin: the key %s could not be written to %s\n", path.c_str(),
                     platform::RegistryFile().c_str());
        return 1;
    }
    std::printf("%s: [%s] server=%s service=%s\n", platform::RegistryFile().c_str(), path.c_str(),
                server.c_str(), service.c_str());
    return Written("the key was written, but its line");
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

QOR_PROGRAM_START(HoldsPassword);

int main(int argc, char** argv) {
    const platform::CommandLine line = platform::KeptCommandLine(argc, argv);
    try {
        BuildOptions o;
        if (int status = Parse(line.argc, line.argv, o); status >= 0)
            return status;
        if (o.verb == "build")
            return Build(o);
        return o.verb == "configure" ? Configure(o) : OnService(o);
    } catch (const std::bad_alloc&) {
        // The last word: nothing here may need memory.
        platform::LastWord("qordb-admin: not enough memory");
    } catch (const std::exception& e) {
        platform::LastWord("qordb-admin: ", e.what());
    } catch (...) {
        platform::LastWord("qordb-admin: unknown exception");
    }
    return 1;
}

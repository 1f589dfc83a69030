#include "GenModules/apputils/ProgramFrame.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorUtils/QorExceptBase.h"
#include "GenModules/QorUtils/QorVersionControl.h"
#include "GenModules/apputils/VerChk.h"
#include "Platform/AsciiText.h"
#include "Platform/Console.h"
#include "Platform/Wipe.h"

namespace {

enum TextId : uint32_t {
    kName = 1,
    kDate = 2,
    kAuthor = 3,
    kServiceTitle = 4,
    kUserTitle = 5,
    kPasswordTitle = 6,
    kServiceHelp = 7,
    kUserHelp = 8,
    kPasswordHelp = 9,
    kApplicationTitle = 10,
    kApplicationHelp = 11,
    kDescription = 14,
    kCodeLabel = 15,
    kMessageLabel = 16,
    kWhereLabel = 17,
    kExceptionLabel = 18,
};

constexpr uint32_t kConsoleCodePage = 1250;

// The spellings, in any case, of an option that gives a password.
constexpr std::string_view kPasswordOptions[] = {"-psw", "--psw", "-pw", "--pw", "-pass", "--pass"};

// The length of the password option an argument begins with (the declared
// one among them), in any case; 0 when none.
size_t PasswordOptionLength(std::string_view arg, std::string_view declared) {
    size_t length = 0;
    auto match = [&](std::string_view option) {
        if (!option.empty() && arg.size() >= option.size() &&
            platform::AsciiEqualNoCase(arg.substr(0, option.size()), option))
            length = std::max(length, option.size());
    };
    match(declared);
    for (std::string_view option : kPasswordOptions)
        match(option);
    return length;
}

// The console output code page 1250 for a scope; the previous one afterwards.
class ConsoleCodePage {
  public:
    ConsoleCodePage() : saved_(platform::GetConsoleOutputCP()) {
        platform::SetConsoleOutputCP(kConsoleCodePage);
    }
    ~ConsoleCodePage() { platform::SetConsoleOutputCP(saved_); }
    ConsoleCodePage(const ConsoleCodePage&) = delete;
    ConsoleCodePage& operator=(const ConsoleCodePage&) = delete;

  private:
    uint32_t saved_;
};

}  // namespace

ProgramFrame::ProgramFrame(TextLoader loadText, Job job, ThrowSites sites, Rules rules)
    : loadText_(std::move(loadText)),
      job_(std::move(job)),
      sites_(std::move(sites)),
      rules_(std::move(rules)) {}

int ProgramFrame::Main(int argc, char** argv) {
    // The command line may hold a clear password from the start.
    platform::KeepFromCoreDumps();
    ConsoleCodePage codePage;
    int result = 0;
    try {
        platform::ConsolePrint("\n");
        try {
            SetupParameters();
            ParseCommandLine(argc, argv);
            if (argHelper_.IsHelp())
                platform::ConsolePrint(argHelper_.GetHelpText() + "\n");
            else
                result = RunJob();
        } catch (const ArgHelperException& e) {
            platform::ConsolePrint(argHelper_.GetHint() + "\n" + loadText_(kCodeLabel) +
                                   std::to_string(e.GetCode()) + "\n" + loadText_(kMessageLabel) +
                                   e.GetMessage() + "\n" + loadText_(kWhereLabel) + e.GetWhere() +
                                   "\n");
            result = -1;
        } catch (const QorExceptBase& e) {
            platform::ConsolePrint(loadText_(kExceptionLabel) + e.what() + "\n");
            result = -2;
        } catch (const std::exception& e) {
            platform::ConsolePrint(loadText_(kExceptionLabel) + e.what() + "\n");
            result = -3;
        } catch (...) {
            platform::ConsolePrint("Unknown exception!\n");
            result = -4;
        }
        platform::ConsolePrint("\n");
    } catch (const platform::StandardOutputError&) {
        // Met while a report was written: said below.
    }
    // Output that could not be written fails the run as a library failure
    // does (the job's open transaction was rolled back on the way out).
    if (!platform::EndStandardOutput())
        result = -2;
    return result;
}

void ProgramFrame::SetupParameters() {
    std::string date = loadText_(kDate);
    std::string description = loadText_(kDescription);
    std::string author = loadText_(kAuthor);
    std::string name = loadText_(kName);
    std::string version = QorVersionControl().GetFileVersion();
    argHelper_.SetHeader(name, version, author, description, date);
    platform::ConsolePrint(argHelper_.GetTitle() + "\n");
    AddParameter(seTitle_, kServiceTitle, kServiceHelp, "-se");
    AddParameter(usrTitle_, kUserTitle, kUserHelp, "-usr");
    AddParameter(pswTitle_, kPasswordTitle, kPasswordHelp, "-psw");
    AddParameter(appTitle_, kApplicationTitle, kApplicationHelp, "-app");
    argHelper_.AddRequired(seTitle_);
    argHelper_.AddRequired(usrTitle_);
    argHelper_.AddRequired(pswTitle_);
}

void ProgramFrame::AddParameter(std::string& title, uint32_t titleId, uint32_t helpId,
                                const char* alias) {
    title = loadText_(titleId);
    argHelper_.AddArg(title, alias, loadText_(helpId), ArgHlpUtl::kValueType);
}

void ProgramFrame::ParseCommandLine(int argc, char** argv) {
    const std::string password = argHelper_.GetAlias(pswTitle_);
    std::vector<std::string> args(static_cast<size_t>(std::max(argc, 0)));
    std::vector<std::string*> copies;
    for (std::string& arg : args)
        copies.push_back(&arg);
    platform::WipeOnExit wipe(std::move(copies));
    std::set<size_t> malformed;
    bool afterPasswordOption = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (!platform::FromTerminalExact(arg, args[i]))
            malformed.insert(i);
        if (i == 0)
            continue;
        // A password stays readable neither in the process's command line
        // nor in a report: an argument that begins, in any case, with an
        // option that names a password (the declared one or a mistyped one)
        // is blanked and shows only the option as typed; a word after one
        // that is no option (its value given apart, as "--password secret"
        // does; every option here takes its value glued) is blanked and shows
        // nothing.
        const size_t option = PasswordOptionLength(arg, password);
        const bool word = afterPasswordOption && !arg.empty() && arg.front() != '-';
        afterPasswordOption = option != 0;
        if (option == 0 && !word)
            continue;
        // The option as it is declared keeps its value for the parse.
        if (option == 0 || arg.compare(0, option, password) != 0 || malformed.count(i)) {
            platform::WipeText(args[i]);
            args[i] = std::string(arg.substr(0, option));
        }
        platform::WipeBytes(argv[i], arg.size());
    }
    argHelper_.Parse(args, malformed);
}

int ProgramFrame::RunJob() {
    QoConn conn;
    DbDescMap map;
    OpenDatabase(conn, map);
    CheckEnvironment(map);
    job_(map);
    conn.Disconnect();
    return 0;
}

void ProgramFrame::OpenDatabase(QoConn& conn, DbDescMap& map) {
    std::string password = argHelper_.GetValue(pswTitle_);
    platform::WipeOnExit wipe{password};
    argHelper_.WipeValue(pswTitle_);
    bool connected = conn.Connect(argHelper_.GetValue(seTitle_), argHelper_.GetValue(usrTitle_),
                                  password, false);
    if (!connected)
        throw QorExceptBase("Cannot create connection!", Site(sites_.connection), nullptr);
    map.SetHandler(conn.GetHandle());
    if (!map.LoadAll(false))
        throw QorExceptBase("Tables not open!", Site(sites_.tables), nullptr);
}

void ProgramFrame::CheckEnvironment(DbDescMap& map) {
    VerChk check;
    check.SetDescMap(map);
    check.Init(argHelper_.GetValue(appTitle_));
    if (rules_)
        rules_(check);
    check.ExemptUnruledDatabases();
    check.ExemptUnruledPlugins();
    // "enviroment" is kept byte for byte as users and peers see it.
    if (!check.Check())
        throw QorExceptBase("Not supported enviroment!", Site(sites_.environment), nullptr);
}

ExceptLocation ProgramFrame::Site(int32_t line) const {
    return ExceptLocation(sites_.file.c_str(), "NULL", line);
}

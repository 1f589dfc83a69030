#include "GenModules/apputils/ProgramFrame.h"

#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorUtils/QorExceptBase.h"
#include "GenModules/QorUtils/QorVersionControl.h"
#include "GenModules/apputils/VerChk.h"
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

void Print(const std::string& text) {
    platform::ConsoleWrite(stdout, text);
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

// Wipes texts that held a password when it leaves the scope.
class WipeOnExit {
  public:
    explicit WipeOnExit(std::vector<std::string*> texts) : texts_(std::move(texts)) {}
    ~WipeOnExit() {
        for (std::string* text : texts_)
            platform::WipeText(*text);
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    std::vector<std::string*> texts_;
};

}  // namespace

ProgramFrame::ProgramFrame(TextLoader loadText, Job job, ThrowSites sites, Rules rules)
    : loadText_(std::move(loadText)),
      job_(std::move(job)),
      sites_(std::move(sites)),
      rules_(std::move(rules)) {}

int ProgramFrame::Main(int argc, char** argv) {
    ConsoleCodePage codePage;
    int result = 0;
    Print("\n");
    try {
        SetupParameters();
        ParseCommandLine(argc, argv);
        if (argHelper_.IsHelp())
            Print(argHelper_.GetHelpText() + "\n");
        else
            result = RunJob();
    } catch (const ArgHelperException& e) {
        Print(argHelper_.GetHint() + "\n" + loadText_(kCodeLabel) + std::to_string(e.GetCode()) +
              "\n" + loadText_(kMessageLabel) + e.GetMessage() + "\n" + loadText_(kWhereLabel) +
              e.GetWhere() + "\n");
        result = -1;
    } catch (const QorExceptBase& e) {
        Print(loadText_(kExceptionLabel) + e.what() + "\n");
        result = -2;
    } catch (const std::exception& e) {
        Print(loadText_(kExceptionLabel) + e.what() + "\n");
        result = -3;
    } catch (...) {
        Print("Unknown exception!\n");
        result = -4;
    }
    Print("\n");
    return result;
}

void ProgramFrame::SetupParameters() {
    std::string date = loadText_(kDate);
    std::string description = loadText_(kDescription);
    std::string author = loadText_(kAuthor);
    std::string name = loadText_(kName);
    std::string version = QorVersionControl().GetFileVersion();
    argHelper_.SetHeader(name, version, author, description, date);
    Print(argHelper_.GetTitle() + "\n");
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
    std::vector<std::string> args = platform::CommandLineArgs(argc, argv);
    const std::string passwordAlias = argHelper_.GetAlias(pswTitle_);
    // The password does not stay readable in the process's command line.
    for (int i = 1; i < argc; ++i)
        if (!passwordAlias.empty() &&
            std::strncmp(argv[i], passwordAlias.c_str(), passwordAlias.size()) == 0)
            platform::WipeBytes(argv[i], std::strlen(argv[i]));
    std::vector<std::string*> copies;
    for (std::string& arg : args)
        copies.push_back(&arg);
    WipeOnExit wipe(std::move(copies));
    argHelper_.Parse(args);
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
    WipeOnExit wipe({&password});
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
    if (!check.Check())
        throw QorExceptBase("Not supported enviroment!", Site(sites_.environment), nullptr);
}

ExceptLocation ProgramFrame::Site(int32_t line) const {
    return ExceptLocation(sites_.file.c_str(), "NULL", line);
}

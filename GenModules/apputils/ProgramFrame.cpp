#include "GenModules/apputils/ProgramFrame.h"

#include <algorithm>
#include <exception>
#include <new>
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

// The last word's lines on standard error (UTF-8, written as they are).
constexpr const char* kNoMemoryLine = "Nincs elég memória!";
constexpr const char* kExceptionLine = "Kivétel:";
constexpr const char* kUnknownLine = "Unknown exception!";

// The frame's own password option, and the spellings, in any case, of an
// option that gives a password (the frame's among them).
constexpr const char* kPasswordAlias = "-psw";
constexpr const char* kPasswordOptions[] = {"-psw", "--psw", "-pw", "--pw", "-pass", "--pass"};

// How many bytes `text` begins with of the lower-case `word`, in any case.
// Plain code, as the two below: they also run before any initialiser.
size_t MatchedLength(const char* text, const char* word) {
    size_t i = 0;
    while (word[i] != '\0' && platform::AsciiLower(text[i]) == word[i])
        ++i;
    return i;
}

// The length of the longest password option an argument begins with, in any
// case; 0 when none.
size_t PasswordOptionLength(const char* arg) {
    size_t longest = 0;
    for (const char* option : kPasswordOptions) {
        const size_t matched = MatchedLength(arg, option);
        if (option[matched] == '\0' && matched > longest)
            longest = matched;
    }
    return longest;
}

// Whether an argument that begins with a password option of `length` bytes
// is that option alone, with no value glued: nothing after it, or the rest
// of the word "password" after -pass or --pass.
bool IsBarePasswordOption(const char* arg, size_t length) {
    const char* rest = arg + length;
    if (*rest == '\0')
        return true;
    if (platform::AsciiLower(arg[length - 1]) != 's' ||
        platform::AsciiLower(arg[length - 2]) != 's')
        return false;  // -psw, --psw, -pw, --pw
    return MatchedLength(rest, "word") == 4 && rest[4] == '\0';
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
    // A failure's code is set before its report is printed: a failure met
    // while the report is printed ends the run with it.
    int result = 0;
    bool failed = false;
    auto fail = [&](int code) {
        result = code;
        failed = true;
    };
    try {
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
                fail(-1);
                platform::ConsolePrint(argHelper_.GetHint() + "\n" + loadText_(kCodeLabel) +
                                       std::to_string(e.GetCode()) + "\n" +
                                       loadText_(kMessageLabel) + e.GetMessage() + "\n" +
                                       loadText_(kWhereLabel) + e.GetWhere() + "\n");
            } catch (const QorExceptBase& e) {
                fail(-2);
                platform::ConsolePrint(loadText_(kExceptionLabel) + e.what() + "\n");
            } catch (const std::exception& e) {
                fail(-3);
                platform::ConsolePrint(loadText_(kExceptionLabel) + e.what() + "\n");
            } catch (...) {
                fail(-4);
                platform::ConsolePrint("Unknown exception!\n");
            }
            platform::ConsolePrint("\n");
        } catch (const platform::StandardOutputError&) {
            // Met while a report was written: said below.
        }
    } catch (const std::bad_alloc&) {
        // The last word: nothing here may need memory.
        if (!failed)
            result = -3;
        platform::LastWord(kNoMemoryLine);
    } catch (const std::exception& e) {
        if (!failed)
            result = -3;
        platform::LastWord(kExceptionLine, e.what());
    } catch (...) {
        if (!failed)
            result = -4;
        platform::LastWord(kUnknownLine);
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
    AddParameter(pswTitle_, kPasswordTitle, kPasswordHelp, kPasswordAlias);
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

bool ProgramFrame::HoldsPassword(const char* argument, const char* previous) {
    if (PasswordOptionLength(argument) != 0)
        return true;
    if (!previous || argument[0] == '\0')
        return false;
    const size_t option = PasswordOptionLength(previous);
    if (option == 0)
        return false;
    // A word after a password option: its value given apart, as "--password
    // secret" does (every option here takes its value glued). After a bare
    // option it is the password whatever it begins with (a password may
    // begin with '-'); after an option with its value glued, a word that
    // begins with '-' is the next option. A word so blanked is no option, so
    // the parse refuses the command line: a following option that was
    // blanked is never dropped unnoticed.
    return argument[0] != '-' || IsBarePasswordOption(previous, option);
}

void ProgramFrame::ParseCommandLine(int argc, char** argv) {
    std::vector<std::string> args(static_cast<size_t>(std::max(argc, 0)));
    std::vector<std::string*> copies;
    for (std::string& arg : args)
        copies.push_back(&arg);
    platform::WipeOnExit wipe(std::move(copies));
    auto raw = [&](size_t i) { return argv[i] ? argv[i] : ""; };
    // Judged before any argument is blanked: a word's option stays readable.
    std::vector<bool> secret(args.size());
    for (size_t i = 1; i < args.size(); ++i)
        secret[i] = HoldsPassword(raw(i), i > 1 ? raw(i - 1) : nullptr);
    std::set<size_t> malformed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = raw(i);
        if (!platform::FromTerminalExact(arg, args[i]))
            malformed.insert(i);
        if (!secret[i])
            continue;
        // A password stays readable neither in the command line nor in a
        // report: an option that names one (the declared one or a mistyped
        // one) shows only the option as typed, a word after one nothing.
        // The option as it is declared keeps its value for the parse.
        const size_t option = PasswordOptionLength(raw(i));
        if (option == 0 || arg.substr(0, option) != kPasswordAlias || malformed.count(i)) {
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

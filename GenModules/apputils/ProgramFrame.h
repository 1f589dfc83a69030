// ProgramFrame: the frame a repair program of the application runs in, from
// its command line to its exit code. A program gives it its texts (a loader
// of its own string table), its job and the source lines its own failures
// name; the title's version is the program's file version.
//
// Main first keeps the process from core dumps (its command line may hold a
// password), switches the console output code page to 1250 (restored on every
// path), prints an empty line and the title, declares the options -se, -usr,
// -psw (required) and -app, parses the command line and prints the usage text
// for help. An argument that does not convert from the terminal's encoding
// whole is a bad argument (memory that runs out meanwhile is not: -3). A
// password is never shown in a report and does not
// stay in the process's command line, mistyped or not: an argument that
// begins, in any case, with -psw, --psw, -pw, --pw, -pass or --pass, and the
// word after one (unless that one has a value glued and the word begins
// with '-': the next option), is blanked there by the program's
// pre-initialisation entry (HoldsPassword), in the command line Main is
// given as soon as it is read, and a report shows only the option as typed.
// A blanked word is no option: the command line is refused (-1).
// Otherwise it connects to the service as the user, opens every database,
// checks the environment for the -app application and runs the job on the
// database map.
// Failures are printed and become the result: -1 argument error, -2 a library
// exception (the program's own failures among them: "Cannot create
// connection!", "Tables not open!", "Not supported enviroment!"), -3 another
// standard exception, -4 anything else. An empty line ends every run.
// Standard output that cannot be written stops the run as a library exception
// does (-2), with one line on standard error. A failure met while the report
// of an earlier one is printed (memory that ran out) keeps the earlier one's
// code; the last word then is one fixed line on standard error that needs no
// memory ("Nincs elég memória!", "Kivétel:" and the text, or "Unknown
// exception!").
//
// Texts the program's string table holds (ids): 1 name, 2 date, 3 author,
// 4/7 title and help of -se, 5/8 -usr, 6/9 -psw, 10/11 -app, 14 the usage
// description, 15-17 the labels of an argument error (code, message,
// place), 18 the label of an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "GenModules/QorUtils/QorExceptBase.h"
#include "GenModules/apputils/ArgHlpUtl.h"

class DbDescMap;
class QoConn;
class VerChk;

class ProgramFrame {
  public:
    // A text of the program's string table by id; "" when missing, never throws.
    using TextLoader = std::function<std::string(uint32_t id)>;
    // The program's work on the open databases.
    using Job = std::function<void(DbDescMap& map)>;
    // Version rules declared on the check after it read the versions.
    using Rules = std::function<void(VerChk& check)>;

    // Where the program's own failures say they were raised.
    struct ThrowSites {
        std::string file;
        int32_t environment = 0;  // "Not supported enviroment!"
        int32_t connection = 0;   // "Cannot create connection!"
        int32_t tables = 0;       // "Tables not open!"
    };

    ProgramFrame(TextLoader loadText, Job job, ThrowSites sites, Rules rules = nullptr);
    ProgramFrame(const ProgramFrame&) = delete;
    ProgramFrame& operator=(const ProgramFrame&) = delete;

    // The program: its command line (terminal encoding; in a program the copy
    // its pre-initialisation entry kept); its result code.
    int Main(int argc, char** argv);

    // ---- Steps of Main ----
    // Declares the header and the options; prints the title line.
    void SetupParameters();
    // Loads an option's title (kept in `title`, its group name) and help
    // text and declares the option with a value.
    void AddParameter(std::string& title, uint32_t titleId, uint32_t helpId, const char* alias);
    // Connects, opens the databases, checks the environment, runs the job,
    // disconnects; 0.
    int RunJob();
    void OpenDatabase(QoConn& conn, DbDescMap& map);
    void CheckEnvironment(DbDescMap& map);

    ArgHlpUtl& GetArgHelper() { return argHelper_; }

    // Whether an argument holds a password (the rule above): the programs'
    // rule for their command line from the first instant (Platform/Process.h).
    static bool HoldsPassword(const char* argument, const char* previous);

  private:
    // The command line in code page 1250, parsed; the password's arguments
    // are blanked in the command line given.
    void ParseCommandLine(int argc, char** argv);
    ExceptLocation Site(int32_t line) const;

    TextLoader loadText_;
    Job job_;
    ThrowSites sites_;
    Rules rules_;
    std::string seTitle_;
    std::string usrTitle_;
    std::string pswTitle_;
    std::string appTitle_;
    ArgHlpUtl argHelper_;
};

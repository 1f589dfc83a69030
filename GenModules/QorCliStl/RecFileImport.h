// RecFileImport: the runner of SQL. It runs a text held in memory or a
// script file, split into statements by the tokenizer (RecSqlParser),
// either client-side, statement by statement through the interpreter
// (RecSqlExec), or server-side, each statement sent as text to the service
// (_SqlOperation@12). After every statement it keeps the statement's
// message, status, result table, result view and select list, and calls the
// caller's progress callback. It also imports delimited text into a table in
// the transaction "IMPORT".
//
//   RecFileImport runner;
//   runner.Attach(map, false);                      // client-side
//   runner.SetProgressCallback(&runner, Report);    // Report(void* value)
//   runner.RunText("delete from Car.JarmFaj; insert into ...;");
//
// Client-side, a statement that fails with a library error is reported
// through its status ("INSERT:ERROR:10005") and message, and the run goes on;
// server-side, the first failing statement ends the run with DbDescError of
// the library's code. A text the tokenizer refuses runs nothing: the status
// becomes "PARSER:ERROR:<code>", the message the error's text, and the
// callback is called once (RunText, LoadText); RunScript throws it on, and so
// does a server-side run (RunText, ExecuteStatements) with the tokenizer's
// code and text. So does a text whose last statement lacks its ";" (2020),
// and one there is no memory to split (10016). A text of blanks and comments
// only runs nothing and is not reported.
//
// Server-side, each statement goes out as its tokens each followed by one
// blank; quoted texts and names go out quoted again ('...' and "...", with
// a backslash before a quote or backslash inside), so quoted data stays
// data on the server. Keywords, separators, operators, "*" and words of
// ASCII letters, digits, '_', '.', '+' and '-' go out as they are; any other
// token (a word holding a quote, a function call) is refused with 2027 at it
// before anything of its statement is sent.
//
// Delimited text (ImportTable): values separated by ",", a double quote
// switches quoting on and off and is dropped, a backslash takes the next
// character as it is, a carriage return or line feed ends a value (CR LF
// counts once). Every N values (N: the table's field count) make one record,
// whatever the lines. Values left over at the end that are not all empty,
// or a value its field cannot take, abort the import: "IMPORT" is rolled back
// and the error names the record and the field.
//
// Client-side, the transaction "SQL" that one of the runner's runs began
// stays the runner's across its later runs on the same connection, nested
// runs ("@") included: a COMMIT or ROLLBACK of any later run or level ends
// it. A transaction the runner did not begin (the caller's, another
// runner's) is never ended by a COMMIT or ROLLBACK statement. The ownership
// ends with that COMMIT or ROLLBACK, with the commit that CREATE, ALTER and
// DROP do first, when the caller ends "SQL" itself (a transaction it begins
// afterwards is its own), or when the runner is attached to another
// connection's map.
// "SQL" ends in three ways: a COMMIT or ROLLBACK of the runner; the
// program's own end of the transaction (or the commit that CREATE, ALTER,
// DROP, GRANT, REVOKE and TRUNCATE TABLE do first); and a write that began
// "SQL" itself and wrote no record, failed or not (a DELETE or UPDATE with no
// record to change), which rolls it back (with the sequence values it drew).
// A write refused for a value its field cannot take begins nothing. So a run
// none of whose statements wrote leaves no transaction open, and a run that
// wrote leaves "SQL" open: the program's own later writes on that
// connection, a stored table's or a view's commit included, go into that
// "SQL" and are rolled back at disconnect unless a COMMIT of the runner, or
// the program's own end of the transaction, commits them. Writes still open
// when the program disconnects are rolled back.
//
// Passwords (the bytes PasswordMarks finds after every IDENTIFIED BY) are
// never part of a message, client- or server-side; when a run ends (RunText,
// ExecuteStatements, RunScript), however it ends, they are overwritten with
// zero bytes in the runner's text and statement list.
// Script and import files are regular files (links followed) of at most
// 64 MiB; anything else fails with 10011.
//
// The callback's exceptions are always dropped. Single-threaded; a nested
// run (the "@" statement) happens inside the outer one: the walk goes over
// the statement list it started with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecSqlBase.h"
#include "GenModules/QorCliStl/RecSqlParser.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorCliStl/RecView.h"

// Called after every statement with the value given with it.
using ImportProgressCallback = void (*)(void* value);

class RecSqlExec;

class RecFileImport {
  public:
    // The operation code of statements sent as text.
    static constexpr int32_t kSqlOperation = 71;

    RecFileImport();
    ~RecFileImport();
    RecFileImport(const RecFileImport&) = delete;
    RecFileImport& operator=(const RecFileImport&) = delete;

    // Takes the map's connection handle and a copy of the map; `serverSide`
    // chooses the mode of the following runs.
    void Attach(const DbDescMap& map, bool serverSide);
    // The value first: a swapped call does not compile.
    void SetProgressCallback(void* value, ImportProgressCallback callback);

    // LoadText, then ExecuteStatements.
    void RunText(const std::string& text);
    // SetText, then Parse.
    void LoadText(const std::string& text);
    // Replaces the text (10016 when it cannot be copied) and empties the
    // statement list; the reading position goes back to the start.
    void SetText(const std::string& text);
    // Splits the text into statements; status "PARSER:SUCCESS:0", or the
    // parse failure above.
    void Parse();
    // Runs the statement list in the runner's mode.
    void ExecuteStatements();

    // The largest script or import file read.
    static constexpr uint64_t kMaxFileSize = uint64_t{64} << 20;
    // Reads a script or import file into `text`: a regular file (a link is
    // followed) of 1 to kMaxFileSize bytes. 0, or 10011 (10016 without
    // memory for it) with the reason in `why`.
    static int32_t ReadTextFile(const std::string& path, std::string& text, std::string& why);

    // Reads the file (10011 when it cannot be read or is empty), keeps its
    // name, the target and a copy of the map, then imports into the target
    // ("DATABASE.TABLE") or, with an empty target, runs the file as a script
    // (client-side unless the runner was attached server-side).
    void Open(const std::string& fileName, const DbDescMap& map, const std::string& target);
    // The whole file as the text; false when it cannot be read or is empty.
    bool LoadFile(const std::string& fileName);
    // Splits the text with a fresh tokenizer and runs it; a library error of
    // either step becomes the message and is thrown on.
    void RunScript();

    // Imports the text as delimited values into the target table.
    void ImportTable();
    // The next value of the delimited text (also kept as the current value).
    const std::string& NextValue();
    // `table` on the database and table a "DATABASE.TABLE" text names (2000
    // without a dot or for a database the map lacks, 2002 for an unknown
    // table); the text keeps the table part. The table works on a copy of the
    // database's description held by the runner until the next call.
    void OpenTarget(RecTable& table, std::string& target);

    // ---- Results of the last statement ----------------------------------------------
    // Client-side the kept message; server-side fetched from the service,
    // or the kept one of a text the tokenizer refused.
    std::string GetResultMessage();
    // Server-side: 10038.
    const std::string& GetStatus() const;
    // Server-side: 10038.
    RecView& GetResultView();
    // A copy of the result table: client-side the table of the last statement
    // that had one (on the runner's copies of the databases, valid until the
    // next run); server-side fetched from the service (valid until the next
    // call).
    RecStoreTab GetResultTable();
    // Never filled server-side.
    const std::vector<SelectColumn>& GetSelectList() const { return selectList_; }

    // Calls the callback, dropping whatever it throws.
    void NotifyProgress();

    bool IsServerSide() const { return serverSide_; }
    int32_t GetHandle() const { return handle_; }
    const SqlStatementList& GetStatements() const { return *statements_; }
    const std::string& GetText() const { return text_; }
    const std::string& GetFileName() const { return fileName_; }
    const std::string& GetTarget() const { return target_; }
    const std::string& GetCurrentValue() const { return value_; }
    // Where the delimited-text reader stands in the text.
    size_t GetReadPosition() const { return readPosition_; }

    // The text a statement is sent to the service as; 2027 at a token that
    // cannot be sent as it is.
    static std::string ServerText(const SqlStatement& statement);

  private:
    // The text's statements; no memory for them is DbDescError 10016, a
    // failure of the run like the tokenizer's own. The marks of the text
    // become the tokenizer's.
    std::shared_ptr<SqlStatementList> Split();
    // Replaces the text and its marks (no memory: 10016).
    void UseText(std::string text);
    void ExecuteOnServer();
    void ExecuteOnClient();
    // Takes a copy of the map; a map of another connection ends the
    // ownership of "SQL".
    void UseMap(const DbDescMap& map);
    // Overwrites with zero bytes the passwords in the statements and in the
    // runner's text.
    void WipePasswords(SqlStatementList& statements);
    // Wipes the passwords of a run when it ends: those of the list it walked
    // and of the runner's list and text (a nested run may have replaced
    // both).
    struct RunWipe {
        RecFileImport& runner;
        const std::shared_ptr<SqlStatementList> walked;
        ~RunWipe();
    };

    DbDescMap map_;
    int32_t handle_ = DbDescMap::kNoHandle;
    std::string target_;
    bool serverSide_ = false;
    std::string fileName_;
    std::string text_;
    // Where the text's passwords stand.
    PasswordMarks marks_;
    // The tokenizer's refusal of the text, raised by a server-side run.
    std::exception_ptr refusal_;
    size_t readPosition_ = 0;
    std::string value_;
    // The list of a text that has none, made beforehand so that a parse
    // without memory can still leave no statement behind.
    const std::shared_ptr<SqlStatementList> noStatements_ = std::make_shared<SqlStatementList>();
    // Replaced, never changed in place: a run walks the list it started
    // with while a nested run ("@") replaces it.
    std::shared_ptr<SqlStatementList> statements_ = noStatements_;
    ImportProgressCallback callback_ = nullptr;
    // Client-side: the serial of "SQL" as one of the runner's runs began it
    // (0: none); every executor of the runner shares it, and owns "SQL" while
    // that is the transaction open on the connection.
    std::shared_ptr<uint64_t> transactionSerial_ = std::make_shared<uint64_t>(0);
    void* callbackValue_ = nullptr;

    std::string message_;
    std::string status_;
    std::vector<SelectColumn> selectList_;
    // Client-side: a view an executor left, and the copy of it handed out,
    // made on the first request (the executor never reuses a view held
    // here, so the source stays as the statement left it).
    struct ResultSlot {
        std::shared_ptr<RecView> source;
        uint64_t statement = 0;  // the runner's count of statements run
        std::shared_ptr<RecView> copy;
    };
    // The copy of the slot's view; made once, or taken over from `other`
    // when that holds the same statement's.
    RecView& Copied(ResultSlot& slot, const ResultSlot& other);
    // The view of the last statement, and the view holding the last result
    // table (the same statement's when that statement had a table).
    ResultSlot result_;
    ResultSlot table_;
    uint64_t statementCount_ = 0;
    std::string tableName_;
    // Server-side: the description the fetched result table works on.
    std::unique_ptr<DbDesc> resultDb_;
    // The description the import's target table works on.
    std::unique_ptr<DbDesc> targetDb_;
};

// Calls the runner's NotifyProgress for the operation code of statements
// sent as text (71); nothing registers it.
void ServerProgressHook(RecFileImport* runner, int32_t operation);

// The runner: texts, parsing, the two ways of running statements and the
// results of the last statement. The delimited-text import and the file
// reading are in RecFileImportFile.cpp.
#include "GenModules/QorCliStl/RecFileImport.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/Wipe.h"

namespace {

// A quoted token as the server reads it back: the quote and the backslash
// inside escaped with a backslash.
void AppendQuoted(std::string& out, const std::string& text, char quote) {
    out += quote;
    for (char c : text) {
        if (c == quote || c == '\\')
            out += '\\';
        out += c;
    }
    out += quote;
}

// Words of ASCII letters, digits and "_.+-" (names, numbers), "*", and the
// keywords, separators and operators the tokenizer made.
bool IsSentAsItIs(const SqlToken& token) {
    switch (token.kind) {
        case SqlTokenKind::Keyword:
        case SqlTokenKind::Operator:
            return true;
        case SqlTokenKind::Separator:
            return token.text != "\"";
        case SqlTokenKind::Word:
            if (token.text == "*")
                return true;
            return !token.text.empty() &&
                   std::all_of(token.text.begin(), token.text.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '+' ||
                              c == '-';
                   });
        default:
            return false;
    }
}

}  // namespace

RecFileImport::RecFileImport() = default;

RecFileImport::~RecFileImport() {
    platform::WipeText(text_);
}

void RecFileImport::Attach(const DbDescMap& map, bool serverSide) {
    handle_ = map.GetHandler();
    serverSide_ = serverSide;
    UseMap(map);
}

void RecFileImport::UseMap(const DbDescMap& map) {
    // "SQL" on another connection is not this runner's to end.
    if (map.GetHandler() != map_.GetHandler())
        transactionSerial_ = std::make_shared<uint64_t>(0);
    map_ = map;
}

void RecFileImport::SetProgressCallback(void* value, ImportProgressCallback callback) {
    callbackValue_ = value;
    callback_ = callback;
}

void RecFileImport::RunText(const std::string& text) {
    LoadText(text);
    ExecuteStatements();
}

void RecFileImport::LoadText(const std::string& text) {
    SetText(text);
    Parse();
}

void RecFileImport::SetText(const std::string& text) {
    statements_ = noStatements_;
    std::string copy;
    try {
        copy = text;
    } catch (const std::bad_alloc&) {
        UseText(std::string());
        dberr::Raise(dberr::kNoMemory, QOR_HERE);
    }
    UseText(std::move(copy));
}

void RecFileImport::UseText(std::string text) {
    // The text replaced leaves nothing behind in memory.
    platform::WipeText(text_);
    text_ = std::move(text);
    readPosition_ = 0;
    refusal_ = nullptr;
    marks_ = PasswordMarks();
    try {
        marks_ = PasswordMarks::Of(text_);
    } catch (const std::bad_alloc&) {
        // A text whose passwords cannot be told is not kept.
        platform::WipeText(text_);
        dberr::Raise(dberr::kNoMemory, QOR_HERE);
    }
}

std::shared_ptr<SqlStatementList> RecFileImport::Split() {
    RecSqlParser parser;
    // However the split ends, the text's marks become the tokenizer's, which
    // also hold every token read where a password stands (none when it
    // could not even find them).
    struct TakeMarks {
        RecSqlParser& parser;
        PasswordMarks& marks;
        ~TakeMarks() {
            PasswordMarks taken = parser.TakeMarks();
            if (!taken.Empty())
                marks = std::move(taken);
        }
    } take{parser, marks_};
    try {
        SqlStatementList statements;
        parser.Parse(text_, statements);
        return std::make_shared<SqlStatementList>(std::move(statements));
    } catch (const std::bad_alloc&) {
        dberr::Raise(dberr::kNoMemory, QOR_HERE);
    }
}

void RecFileImport::Parse() {
    // No statement until the text is split, nor when it cannot be.
    statements_ = noStatements_;
    status_.clear();
    refusal_ = nullptr;
    auto refused = [&](const QorExceptBase& e, std::exception_ptr raised) {
        statements_ = noStatements_;
        refusal_ = std::move(raised);
        status_ = "PARSER:ERROR:" + std::to_string(e.GetErrCode());
        message_ = e.what();
        NotifyProgress();
    };
    try {
        statements_ = Split();
        status_ = "PARSER:SUCCESS:0";
    } catch (const QorExceptBase& e) {
        refused(e, std::current_exception());
    } catch (const std::bad_alloc&) {
        const DbDescError e(dberr::kNoMemory, QOR_HERE, StrVector(), nullptr);
        refused(e, std::make_exception_ptr(e));
    }
}

RecFileImport::RunWipe::~RunWipe() {
    runner.WipePasswords(*walked);
    runner.WipePasswords(*runner.statements_);
}

void RecFileImport::ExecuteStatements() {
    // However the run ends, no clear password of it stays behind.
    const RunWipe wipe{*this, statements_};
    if (serverSide_)
        ExecuteOnServer();
    else
        ExecuteOnClient();
}

void RecFileImport::WipePasswords(SqlStatementList& statements) {
    for (SqlStatement& statement : statements)
        for (SqlToken& token : statement)
            if (token.secret)
                platform::WipeText(token.text);
    marks_.Wipe(text_);
}

std::string RecFileImport::ServerText(const SqlStatement& statement) {
    std::string text;
    for (size_t i = 0; i < statement.size(); ++i) {
        const SqlToken& token = statement[i];
        if (token.kind == SqlTokenKind::QuotedText) {
            AppendQuoted(text, token.text, '\'');
        } else if (token.kind == SqlTokenKind::QuotedName) {
            AppendQuoted(text, token.text, '"');
        } else if (IsSentAsItIs(token)) {
            text += token.text;
        } else {
            platform::WipeText(text);
            ThrowSqlErrorAt(dberr::kUnknownToken, token.ShownText(), token, QOR_HERE);
        }
        text += ' ';
    }
    return text;
}

void RecFileImport::ExecuteOnServer() {
    // A text the tokenizer refused fails the run, as a statement the service
    // refuses does.
    if (refusal_)
        std::rethrow_exception(refusal_);
    auto* operation = Binder().Require<Export::SqlOperation_12>(QOR_HERE);
    const std::shared_ptr<const SqlStatementList> statements = statements_;
    for (const SqlStatement& statement : *statements) {
        std::string text = ServerText(statement);
        const int32_t result = operation(handle_, text.c_str(), kSqlOperation);
        platform::WipeText(text);
        CheckResult(result, QOR_HERE);
        NotifyProgress();
    }
}

void RecFileImport::ExecuteOnClient() {
    // A statement may run another text through this runner (the "@"
    // statement), which replaces the statement list: walk the one held now.
    const std::shared_ptr<const SqlStatementList> statements = statements_;
    RecSqlExec exec(this);
    // Every run of this runner, nested ones included, shares its "SQL": a
    // COMMIT or ROLLBACK of any of them ends it.
    exec.ShareTransaction(transactionSerial_);
    // When the executor ends, the views kept here stop taking databases from
    // its map copy and take them from the runner's, which outlives them.
    struct ViewScope {
        RecFileImport& runner;
        ~ViewScope() {
            for (ResultSlot* slot : {&runner.result_, &runner.table_})
                for (RecView* view : {slot->source.get(), slot->copy.get()})
                    if (view)
                        view->UseDbMap(&runner.map_);
        }
    } views{*this};
    for (const SqlStatement& statement : *statements) {
        exec.Execute(map_, statement);
        message_ = exec.GetResultMessage();
        status_ = exec.GetStatus();
        selectList_ = exec.GetSelectList();
        // The statement's view is kept as the executor left it and copied
        // only when asked for. The result table, when the statement has
        // one, is that view's table; without one the previous table stays.
        result_ = {exec.ShareResultView(), ++statementCount_, nullptr};
        RecView& view = *result_.source;
        if (!view.GetMasterName().empty()) {
            if (const RecStoreTab* table = view.FindTable(exec.GetTableName())) {
                table_ = result_;
                tableName_ = table->GetName();
            }
        }
        NotifyProgress();
    }
}

std::string RecFileImport::GetResultMessage() {
    if (!serverSide_ || refusal_)
        return message_;
    message_.clear();
    char* text = nullptr;
    CheckResult(Binder().Call<Export::SqlGetResultText_8>(QOR_HERE, handle_, &text), QOR_HERE);
    if (text) {
        message_ = text;
        Binder().Require<Export::FreePtr_4>(QOR_HERE)(text);
    }
    return message_;
}

const std::string& RecFileImport::GetStatus() const {
    if (serverSide_)
        dberr::Raise(DbDescError::kNotAvailable, QOR_HERE);
    return status_;
}

RecView& RecFileImport::GetResultView() {
    if (serverSide_)
        dberr::Raise(DbDescError::kNotAvailable, QOR_HERE);
    return Copied(result_, table_);
}

RecView& RecFileImport::Copied(ResultSlot& slot, const ResultSlot& other) {
    if (!slot.copy) {
        if (other.copy && other.statement == slot.statement)
            slot.copy = other.copy;
        else
            slot.copy =
                slot.source ? std::make_shared<RecView>(*slot.source) : std::make_shared<RecView>();
        // Released to the executor, which may then use it again.
        slot.source.reset();
    }
    return *slot.copy;
}

RecStoreTab RecFileImport::GetResultTable() {
    if (!serverSide_) {
        if (!table_.source && !table_.copy)
            return RecStoreTab();
        return Copied(table_, result_).GetTable(tableName_);
    }
    int32_t dbHandle = 0;
    int32_t tableId = 0;
    int32_t length = 0;
    LibraryBlock block;
    char* names = nullptr;
    CheckResult(Binder().Call<Export::SqlGetResult_24>(QOR_HERE, handle_, &dbHandle, &tableId,
                                                       block.Out(), &length, &names),
                QOR_HERE);
    // The names are released on every path from here on.
    struct Names {
        char* text;
        ~Names() {
            if (text)
                if (auto* freePtr = Binder().Get<Export::FreePtr_4>())
                    freePtr(text);
        }
    } held{names};

    DbDesc* found = nullptr;
    for (int32_t i = 0; i < map_.GetCount() && !found; ++i)
        if (map_.GetDbDescRefAt(i).GetDbHandle() == dbHandle)
            found = &map_.GetDbDescRefAt(i);
    if (!found) {
        Binder().Require<Export::FreePtr_4>(QOR_HERE);
        dberr::Raise(dberr::kNoTablespace, QOR_HERE);
    }
    resultDb_ = std::make_unique<DbDesc>(*found);
    const std::string table = resultDb_->GetTableName(tableId);
    RecStoreTab result(nullptr, *resultDb_, table, table);
    StrVector fields;
    qorutils::Split(held.text ? held.text : "", fields, '\t');
    result.SetFldList(fields);
    const int32_t recordLength = result.GetRecordLength();
    if (length < 0 || (recordLength > 0 && length % recordLength != 0))
        dberr::Raise(dberr::kBadImage, QOR_HERE, StrVector(table) << length);
    Binder().Require<Export::FreePtr_4>(QOR_HERE)(held.text);
    held.text = nullptr;
    result.SetRows(block.Data(), length);
    block.Release(QOR_HERE);
    // The fetched records, from before the first one, become the stored rows.
    result.RecTable::MoveRow(5);
    result.LoadAll();
    return result;
}

void RecFileImport::NotifyProgress() {
    if (!callback_)
        return;
    try {
        callback_(callbackValue_);
    } catch (...) {
    }
}

void ServerProgressHook(RecFileImport* runner, int32_t operation) {
    if (runner && operation == RecFileImport::kSqlOperation)
        runner->NotifyProgress();
}

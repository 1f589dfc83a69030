// The runner: texts, parsing, the two ways of running statements and the
// results of the last statement. The delimited-text import and the file
// reading are in RecFileImportFile.cpp.
#include "GenModules/QorCliStl/RecFileImport.h"

#include <new>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "GenModules/QorUtils/QorUtils.h"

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

}  // namespace

RecFileImport::RecFileImport() = default;
RecFileImport::~RecFileImport() = default;

void RecFileImport::Attach(const DbDescMap& map, bool serverSide) {
    handle_ = map.GetHandler();
    serverSide_ = serverSide;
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
    statements_ = std::make_shared<SqlStatementList>();
    try {
        text_ = text;
    } catch (const std::bad_alloc&) {
        text_.clear();
        readPosition_ = 0;
        throw DbDescError(dberr::kNoMemory, QOR_HERE, StrVector(), nullptr);
    }
    readPosition_ = 0;
}

void RecFileImport::Parse() {
    statements_ = std::make_shared<SqlStatementList>();
    status_.clear();
    RecSqlParser parser;
    try {
        SqlStatementList statements;
        parser.Parse(text_, statements);
        statements_ = std::make_shared<SqlStatementList>(std::move(statements));
        status_ = "PARSER:SUCCESS:0";
    } catch (const QorExceptBase& e) {
        status_ = "PARSER:ERROR:" + std::to_string(e.GetErrCode());
        message_ = e.what();
        statements_ = std::make_shared<SqlStatementList>();
        NotifyProgress();
    }
}

void RecFileImport::ExecuteStatements() {
    if (serverSide_)
        ExecuteOnServer();
    else
        ExecuteOnClient();
}

std::string RecFileImport::ServerText(const SqlStatement& statement) {
    std::string text;
    for (const SqlToken& token : statement) {
        if (token.kind == SqlTokenKind::QuotedText)
            AppendQuoted(text, token.text, '\'');
        else if (token.kind == SqlTokenKind::QuotedName)
            AppendQuoted(text, token.text, '"');
        else
            text += token.text;
        text += ' ';
    }
    return text;
}

void RecFileImport::ExecuteOnServer() {
    auto* operation = Binder().Require<Export::SqlOperation_12>(QOR_HERE);
    const std::shared_ptr<const SqlStatementList> statements = statements_;
    for (const SqlStatement& statement : *statements) {
        const std::string text = ServerText(statement);
        CheckResult(operation(handle_, text.c_str(), kSqlOperation), QOR_HERE);
        NotifyProgress();
    }
}

void RecFileImport::ExecuteOnClient() {
    // A statement may run another text through this runner (the "@"
    // statement), which replaces the statement list: walk the one held now.
    const std::shared_ptr<const SqlStatementList> statements = statements_;
    RecSqlExec exec(this);
    // A nested run shares the enclosing run's "SQL": a COMMIT or ROLLBACK at
    // any level ends it, and writes of a script that does not commit itself
    // are committed by the level that does.
    if (activeExec_)
        exec.ShareTransaction(*activeExec_);
    // When the executor ends, the views kept here stop taking databases from
    // its map copy and take them from the runner's, which outlives them.
    struct ActiveScope {
        RecFileImport& runner;
        RecSqlExec* const saved;
        ~ActiveScope() {
            runner.activeExec_ = saved;
            for (ResultSlot* slot : {&runner.result_, &runner.table_})
                for (RecView* view : {slot->source.get(), slot->copy.get()})
                    if (view)
                        view->UseDbMap(&runner.map_);
        }
    } active{*this, activeExec_};
    activeExec_ = &exec;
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
    if (!serverSide_)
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
        throw DbDescError(DbDescError::kNotAvailable, QOR_HERE, StrVector(), nullptr);
    return status_;
}

RecView& RecFileImport::GetResultView() {
    if (serverSide_)
        throw DbDescError(DbDescError::kNotAvailable, QOR_HERE, StrVector(), nullptr);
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
        throw DbDescError(dberr::kNoTablespace, QOR_HERE, StrVector(), nullptr);
    }
    resultDb_ = std::make_unique<DbDesc>(*found);
    const std::string table = resultDb_->GetTableName(tableId);
    RecStoreTab result(nullptr, *resultDb_, table, table);
    StrVector fields;
    qorutils::Split(held.text ? held.text : "", fields, '\t');
    result.SetFldList(fields);
    const int32_t recordLength = result.GetRecordLength();
    if (length < 0 || (recordLength > 0 && length % recordLength != 0))
        throw DbDescError(dberr::kBadImage, QOR_HERE, StrVector(table) << length, nullptr);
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

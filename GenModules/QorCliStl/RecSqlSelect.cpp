// RecSqlSelect, and the executor's SELECT handler.
#include "GenModules/QorCliStl/RecSqlSelect.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlExec.h"

RecSqlSelect::RecSqlSelect() = default;

RecSqlSelect::RecSqlSelect(const RecView& view, const DbDescMap& map) {
    dbMap_ = map;
    *view_ = view;
}

RecSqlSelect::RecSqlSelect(RecSqlBase& other)
    : RecSqlSelect(other.GetResultView(), other.GetDbDescMap()) {}

RecSqlSelect::~RecSqlSelect() = default;

void RecSqlSelect::Execute(Position* cursor, Position* end) {
    message_ = "SELECT FAILED";
    const Position start = *cursor;
    SetStatement(start, *end);

    Position clauseEnd = FindKeyword(start, tokenEnd_, "ORDER");
    if (clauseEnd == tokenEnd_)
        clauseEnd = FindKeyword(start, tokenEnd_, ";");
    if (clauseEnd == tokenEnd_)
        ThrowSqlError(dberr::kBadStatementEnd, "Syntax error, token not found!", start, QOR_HERE);

    Position from = FindKeyword(start, clauseEnd, "FROM");
    const Position fromToken = from;
    if (!MatchKeyword(from, "FROM"))
        ThrowSqlError(dberr::kBadStatementEnd, "There are not any FROM keyword!", from, QOR_HERE);
    // The ORDER BY that ends the clause is read whole before anything runs:
    // the WHERE may work out values (draw a sequence value).
    const bool ordered = clauseEnd->Matches("ORDER");
    if (ordered)
        CheckOrderBy(clauseEnd);
    Position whereToken = FindKeyword(from, clauseEnd, "WHERE");
    const Position conditions = whereToken == clauseEnd ? clauseEnd : whereToken + 1;

    if (from != tokenEnd_ && from->Matches("system") && from + 1 != tokenEnd_ &&
        (from + 1)->IsStatementEnd()) {
        ListServerParams(start, fromToken);
    } else {
        // The view built, the select list and the ORDER BY column are read
        // before the WHERE runs; the view's tables show the columns chosen
        // once it has.
        BuildFrom(from, whereToken, conditions, clauseEnd);
        const SelectFields fields = ReadSelectList(start, fromToken);
        if (ordered)
            CheckOrderColumn(clauseEnd + 2, fields);
        ParseWhere(conditions);
        ApplySelectList(fields);
    }
    *cursor = clauseEnd;
    message_ = RecSqlExec::kSelected;
}

void RecSqlSelect::CheckOrderColumn(Position column, const SelectFields& fields) {
    // The name is looked up as the sort looks it up once the view's tables
    // show the columns chosen, whether or not a row is selected.
    try {
        RecTable shown = view_->GetTable(tableName_);
        if (!fields.all) {
            const auto chosen = fields.byTable.find(tableName_);
            ShowColumns(shown,
                        chosen == fields.byTable.end() ? SelectFields::Columns() : chosen->second);
        }
        shown.GetFld(column->text);
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), column, QOR_HERE);
    }
}

void RecSqlSelect::ListServerParams(Position first, Position last) {
    view_->AddTable("", "sysdb", "fields", "", "", "", "");
    RecStoreTab& carrier = view_->GetTableAt(0);
    carrier.SetFldList(StrVector());
    for (Position token = first; token != last; ++token) {
        std::string value;
        try {
            dbMap_.GetServerParam(token->text, value);
        } catch (const QorExceptBase& e) {
            value = e.what();
        } catch (...) {
            value = "uncaught exception";
        }
        const size_t size = std::min<size_t>(value.size() + 1, UINT16_MAX);
        carrier.AddTextField(token->text, value, static_cast<uint16_t>(size));
    }
    // The record buffer becomes the one stored row, with no current row.
    carrier.LoadCurrent();
}

// ---- The executor's side ---------------------------------------------------------------

void RecSqlExec::PrepareSelect() {
    ResetResultView();
    try {
        view_->Open(dbMap_, kViewName);
    } catch (const QoMapExcept&) {
        dberr::Raise(dberr::kNoTablespace, QOR_HERE, StrVector(dbName_));
    }
}

void RecSqlExec::ExecSelect(Position& cursor) {
    status_ = "SELECT";
    PrepareSelect();
    RecSqlSelect select(*view_, dbMap_);
    Position end = tokenEnd_;
    select.Execute(&cursor, &end);
    message_ = select.GetMessage();
    tableName_ = select.GetTableName();
    dbName_ = select.GetDbName();
    rowCount_ = select.GetRowCount();
    view_->Assign(select.GetResultView());
    selectList_ = select.GetSelectList();
}

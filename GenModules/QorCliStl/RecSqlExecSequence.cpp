// RecSqlExec: the CREATE, ALTER and DROP dispatch, and the sequences (rows of
// SYSDB's table "sequencies").
#include <iterator>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "GenModules/QorUtils/QorUtils.h"

namespace {

constexpr const char* kSequenceTable = "sequencies";

}  // namespace

// ---- Dispatch ----------------------------------------------------------------------------

void RecSqlExec::DispatchObject(Position& c, const char* verb, const ObjectHandler* handlers,
                                size_t count) {
    status_ = verb;
    try {
        // DDL ends the connection's open transaction, whoever began it; a
        // later write of this executor then asks for "SQL" again.
        dbMap_.CallEndTransaction(true);
        *transactionOwned_ = false;
        for (size_t i = 0; i < count; ++i) {
            if (MatchKeyword(c, handlers[i].word)) {
                status_ = handlers[i].status;
                (this->*handlers[i].handler)(c);
                return;
            }
        }
        ThrowSqlErrorStr(dberr::kNotAllowedHere, c == tokenEnd_ ? std::string() : c->text, c,
                         QOR_HERE);
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), c, QOR_HERE);
    }
}

void RecSqlExec::ExecCreate(Position& c) {
    static const ObjectHandler kHandlers[] = {
        {"SEQUENCE", " SEQUENCE", &RecSqlExec::CreateSequence},
        {"ROLE", " ROLE", &RecSqlExec::CreateRole},
        {"USER", "USER", &RecSqlExec::CreateUser},
        {"DATABASE", "DATABASE", &RecSqlExec::CreateDatabase},
    };
    DispatchObject(c, "CREATE", kHandlers, std::size(kHandlers));
}

void RecSqlExec::ExecAlter(Position& c) {
    static const ObjectHandler kHandlers[] = {
        {"SEQUENCE", " SEQUENCE", &RecSqlExec::AlterSequence},
        {"SESSION", " SESSION", &RecSqlExec::AlterSession},
        {"SYSTEM", " SYSTEM", &RecSqlExec::AlterSystem},
        {"USER", " USER", &RecSqlExec::AlterUser},
        {"DATABASE", " DATABASE", &RecSqlExec::AlterDatabase},
    };
    DispatchObject(c, "ALTER", kHandlers, std::size(kHandlers));
}

void RecSqlExec::ExecDrop(Position& c) {
    static const ObjectHandler kHandlers[] = {
        {"SEQUENCE", " SEQUENCE", &RecSqlExec::DropSequence},
        {"ROLE", " ROLE", &RecSqlExec::DropRole},
        {"USER", " USER", &RecSqlExec::DropUser},
        {"DATABASE", " DATABASE", &RecSqlExec::DropDatabase},
    };
    DispatchObject(c, "DROP", kHandlers, std::size(kHandlers));
}

// ---- Sequences ---------------------------------------------------------------------------

// The name token, upper-cased in place (later errors at it show it so), into
// seq_name; the cursor steps past it.
static std::string TakeSequenceName(SqlToken& token, RecTable& table) {
    token.text = qorutils::ToUpper(token.text);
    table.GetFld("seq_name").SetString(token.text);
    return table.GetFld("seq_name").GetString();
}

SqlToken& RecSqlExec::Writable(Position at) {
    // Only a statement with CREATE, ALTER or DROP is copied (Execute).
    const SqlToken* token = &*at;
    if (tokens_.empty() || token < tokens_.data() || token >= tokens_.data() + tokens_.size())
        throw DbDescError(dberr::kNotAvailable, QOR_HERE, StrVector(at->text), nullptr);
    return tokens_[static_cast<size_t>(token - tokens_.data())];
}

void RecSqlExec::CreateSequence(Position& c) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    RecTable table(sysdb, kSequenceTable);
    message_ = "Sequence creation failed: " + c->text;
    table.ClearRecord();
    table.GetFld("seq_step").SetString("1");
    table.GetFld("seq_id").SetString("1");
    TakeSequenceName(Writable(c), table);
    NextToken(c);
    ParseSequenceOptions(c, table);
    table.NewRec();
    message_ = table.GetFld("seq_name").GetString() + " sequence created.";
}

void RecSqlExec::AlterSequence(Position& c) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    RecTable table(sysdb, kSequenceTable);
    message_ = "Sequence alteration failed: " + c->text;
    const std::string name = TakeSequenceName(Writable(c), table);
    NextToken(c);
    if (!table.FindRecByKey("seq_name")) {
        message_ = name + " sequence not found.";
        return;
    }
    ParseSequenceOptions(c, table);
    message_ = name + (table.ModRec(false) ? " sequence altered." : " sequence not found.");
}

void RecSqlExec::DropSequence(Position& c) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    RecTable table(sysdb, kSequenceTable);
    message_ = "Sequence drop failed: " + c->text;
    const std::string name = TakeSequenceName(Writable(c), table);
    NextToken(c);
    if (c != tokenEnd_ && c->IsStatementEnd())
        ++c;
    table.SetKey("seq_name");
    message_ = name + (table.DelRec(false) ? " sequence dropped." : " sequence not found.");
}

void RecSqlExec::ParseSequenceOptions(Position& c, RecTable& table) {
    table.EndTransaction(true);
    // A word with a value: the next token's text goes into the column.
    auto valueOption = [&](const char* word, const char* column) {
        if (c == tokenEnd_ || !c->Matches(word))
            return;
        NextToken(c);
        const std::string value = c->text;
        NextToken(c);
        table.GetFld(column).SetString(value);
    };
    auto flagOption = [&](const char* word, const char* column, const char* value) {
        if (c == tokenEnd_ || !c->Matches(word))
            return;
        ++c;
        table.GetFld(column).SetString(value);
    };
    while (c != tokenEnd_) {
        const Position before = c;
        if (c->IsStatementEnd())
            ++c;
        valueOption("INCREMENT_BY", "seq_step");
        if (c != tokenEnd_ && c->Matches("START")) {
            NextToken(c);
            if (!c->Matches("WITH"))
                ThrowSqlError(dberr::kBadStatementEnd, "Missing WITH keyword after the START", c,
                              QOR_HERE);
            NextToken(c);
            const std::string value = c->text;
            NextToken(c);
            table.GetFld("seq_id").SetString(value);
        }
        valueOption("MAXVALUE", "seq_max");
        flagOption("NOMAXVALUE", "seq_max", "0");
        valueOption("MINVALUE", "seq_min");
        flagOption("NOMINVALUE", "seq_min", "0");
        flagOption("CYCLE", "seq_recycle", "1");
        flagOption("NOCYCLE", "seq_recycle", "0");
        valueOption("CACHE", "seq_chace");
        flagOption("NOCACHE", "seq_chace", "0");
        if (c == before)
            ThrowSqlErrorStr(dberr::kUnknownToken, c->text, c, QOR_HERE);
    }
    if (table.GetFld("seq_max") < table.GetFld("seq_min"))
        ThrowSqlError(dberr::kBadConditionValue, "MAXVALUE is less than the MINVALUE!", tokenEnd_,
                      QOR_HERE);
}

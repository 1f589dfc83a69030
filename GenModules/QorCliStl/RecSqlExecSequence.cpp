// RecSqlExec: the CREATE, ALTER and DROP dispatch, and the sequences (rows of
// SYSDB's table "sequencies").
#include <iterator>
#include <string>
#include <string_view>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "GenModules/QorCliStl/RecSqlValue.h"
#include "GenModules/QorUtils/QorUtils.h"

namespace {

constexpr const char* kSequenceTable = "sequencies";

}  // namespace

// ---- Dispatch ----------------------------------------------------------------------------

void RecSqlExec::DispatchObject(Position& c, const char* verb, const ObjectHandler* handlers,
                                size_t count) {
    status_ = verb;
    try {
        // The handler ends the connection's open transaction (CommitFirst)
        // once it has read its whole statement: a statement refused for its
        // words commits nothing.
        for (size_t i = 0; i < count; ++i) {
            if (MatchKeyword(c, handlers[i].word)) {
                status_ = handlers[i].status;
                (this->*handlers[i].handler)(c);
                return;
            }
        }
        ThrowSqlErrorStr(dberr::kNotAllowedHere, c == tokenEnd_ ? std::string() : c->ShownText(), c,
                         QOR_HERE);
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), c, QOR_HERE);
    }
}

void RecSqlExec::CommitFirst() {
    // DDL ends the connection's open transaction, whoever began it; a later
    // write then asks for "SQL" again.
    dbMap_.CallEndTransaction(true);
    *transactionSerial_ = 0;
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
        dberr::Raise(dberr::kNotAvailable, QOR_HERE, StrVector(at->text));
    return tokens_[static_cast<size_t>(token - tokens_.data())];
}

void RecSqlExec::CreateSequence(Position& c) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    RecTable table(sysdb, kSequenceTable);
    message_ = "Sequence creation failed: " + c->ShownText();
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
    message_ = "Sequence alteration failed: " + c->ShownText();
    const std::string name = TakeSequenceName(Writable(c), table);
    NextToken(c);
    if (!table.FindRecByKey("seq_name")) {
        message_ = name + " sequence not found.";
        // Options after the name are left to the statement's loop, which
        // refuses them; nothing acts then.
        if (c->IsStatementEnd())
            CommitFirst();
        return;
    }
    ParseSequenceOptions(c, table);
    message_ = name + (table.ModRec(false) ? " sequence altered." : " sequence not found.");
}

void RecSqlExec::DropSequence(Position& c) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    RecTable table(sysdb, kSequenceTable);
    message_ = "Sequence drop failed: " + c->ShownText();
    const std::string name = TakeSequenceName(Writable(c), table);
    NextToken(c);
    RequireStatementEnd(c);
    if (c != tokenEnd_)
        ++c;
    CommitFirst();
    table.SetKey("seq_name");
    message_ = name + (table.DelRec(false) ? " sequence dropped." : " sequence not found.");
}

void RecSqlExec::ParseSequenceOptions(Position& c, RecTable& table) {
    // A number of the column's own kind into the column; 2022 at its token
    // for anything else (the column's text rule would store 0 for "abc").
    auto setNumber = [&](const char* column, Position at) {
        RecFld& field = table.GetFld(column);
        const DbdFieldEntry entry = field.GetDescriptor();
        if (!sqlvalue::IsWholeNumber(at->text, entry.type, (entry.flags & kDbdFieldUnsigned) != 0))
            ThrowSqlErrorStr(dberr::kBadConditionValue, at->ShownText(), at, QOR_HERE);
        field.SetString(at->text);
    };
    Position step = tokenEnd_;
    // A word with a value: the next token's text goes into the column.
    auto valueOption = [&](const char* word, const char* column) {
        if (c == tokenEnd_ || !c->Matches(word))
            return;
        NextToken(c);
        const Position value = c;
        NextToken(c);
        setNumber(column, value);
        if (std::string_view(column) == "seq_step")
            step = value;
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
            const Position value = c;
            NextToken(c);
            setNumber("seq_id", value);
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
            ThrowSqlErrorStr(dberr::kUnknownToken, c->ShownText(), c, QOR_HERE);
    }
    // A step of 0 would hand out one value again and again.
    if (step != tokenEnd_ && table.GetFld("seq_step").GetLong() == 0)
        ThrowSqlErrorStr(dberr::kBadConditionValue, step->ShownText(), step, QOR_HERE);
    if (table.GetFld("seq_max") < table.GetFld("seq_min"))
        ThrowSqlError(dberr::kBadConditionValue, "MAXVALUE is less than the MINVALUE!", tokenEnd_,
                      QOR_HERE);
    CommitFirst();
    table.EndTransaction(true);
}

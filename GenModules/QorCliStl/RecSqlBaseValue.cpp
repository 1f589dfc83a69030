// RecSqlBase: value expressions, the texts that INSERT, UPDATE and WHERE
// write into fields (SYSDATE, ENCODE, sequence values, TO_DATE, TO_CHAR,
// SUBSTR). The parsing of the calls is sqlvalue's; this part asks the server
// and reads the statement's columns.
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecSqlBase.h"
#include "GenModules/QorCliStl/RecSqlValue.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

namespace {

// Holds only when text begins with the whole of prefix; a text shorter than the prefix never
// matches.
bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Rewrites value in place into the text the field will receive. SYSDATE is checked first, then
// quoted literals are left alone, then function calls are chosen by their leading name, and last a
// bare word may draw a sequence value from the server.
void RecSqlBase::EvalValue(std::string& value, const RecFld& field, Position at) {
    const SqlToken& token = TokenAt(at);
    // With no token left, the value counts as a plain word, so it can still be taken as a sequence
    // value.
    const SqlTokenKind kind = at == tokenEnd_ ? SqlTokenKind::Word : at->kind;
    // A quoted 'SYSDATE' also takes the server time, because this test runs before quoted data is
    // kept as a literal.
    if (value == "SYSDATE" && (kind == SqlTokenKind::Keyword || kind == SqlTokenKind::QuotedText)) {
        value = ServerTimeText(field, value, at);
        return;
    }
    // Quoted data is a literal: never a call, never a sequence.
    if (kind == SqlTokenKind::QuotedText || kind == SqlTokenKind::QuotedName)
        return;
    if (kind == SqlTokenKind::Function) {
        const char type = field.GetDescriptor().type;
        // The call is chosen by its prefix; a function matching none of these keeps its text
        // unchanged and returns below.
        if (StartsWith(value, "ENCODE")) {
            value = sqlvalue::Encode(value, token);
        } else if (StartsWith(value, "TO_DATE")) {
            qorDate::QorDateTime date;
            ConvertToDate(value, date, at);
            // The parsed date must fit the field's type; otherwise the error names the field and
            // the call's text.
            if (!sqlvalue::DateTimeFieldText(date, type, value))
                ThrowSqlErrorStr(dberr::kBadFieldOperation, field.GetName() + " " + value, at,
                                 QOR_HERE);
        } else if (StartsWith(value, "SUBSTR")) {
            const sqlvalue::SubstrCall call = sqlvalue::ParseSubstr(value, token);
            // SUBSTR reads its column from the current record, so ColumnField refuses it when the
            // statement has no readable record.
            value =
                sqlvalue::Substr(ColumnField(call.column, at).GetString(), call.start, call.length);
        } else if (StartsWith(value, "TO_CHAR")) {
            const sqlvalue::ToCharCall call = sqlvalue::ParseToChar(value, token);
            qorDate::QorDateTime date;
            // TO_CHAR(SYSDATE, mask) uses the server's clock. Any other argument is a column whose
            // text is parsed as a date by that column's field type.
            if (EqualNoCase(call.argument, "SYSDATE")) {
                date.SetTimeT(static_cast<time_t>(ServerSeconds(at)));
            } else {
                const RecFld& source = ColumnField(call.argument, at);
                const std::string text = source.GetString();
                if (!sqlvalue::DateTimeFromFieldText(text, source.GetDescriptor().type, date))
                    ThrowSqlErrorStr(dberr::kBadFieldOperation,
                                     source.GetName() + " " + text + " is not a date and time.", at,
                                     QOR_HERE);
            }
            value = sqlvalue::FormatDateMask(date, call.mask);
        }
        return;
    }
    std::string name = value;
    // Only a bare word can be a sequence value. IsSequenceValue takes its argument by non-const
    // reference, so it gets the copy in name, and the server call uses that name.
    if (kind == SqlTokenKind::Word && IsSequenceValue(name)) {
        int32_t next = 0;
        // A nonzero result from the server is raised as an SQL error at this token. On success,
        // value becomes the drawn number in decimal.
        const int32_t result =
            Binder().Call<Export::GetNextId_12>(QOR_HERE, dbMap_.GetHandler(), name.c_str(), &next);
        if (result != 0)
            ThrowSqlError(result, "", at, QOR_HERE);
        value = std::to_string(next);
    }
}

int32_t RecSqlBase::ServerSeconds(Position at) {
    int32_t seconds = 0;
    const int32_t result =
        Binder().Call<Export::GetServerTime_8>(QOR_HERE, dbMap_.GetHandler(), &seconds);
    if (result != 0)
        ThrowSqlError(result, "", at, QOR_HERE);
    return seconds;
}

std::string RecSqlBase::ServerTimeText(const RecFld& field, const std::string& value, Position at) {
    const char type = field.GetDescriptor().type;
    // Only 'F' and 'l' fields take SYSDATE. An 'l' field gets the raw seconds, so 1000 seconds
    // gives "1000"; an 'F' field gets the seconds as date and time text.
    if (type != 'F' && type != 'l')
        ThrowSqlErrorStr(dberr::kBadFieldOperation, field.GetName() + " " + value, at, QOR_HERE);
    const int32_t seconds = ServerSeconds(at);
    if (type == 'l')
        return std::to_string(seconds);
    qorDate::QorDateTime now;
    now.SetTimeT(static_cast<time_t>(seconds));
    std::string text;
    sqlvalue::DateTimeFieldText(now, 'F', text);
    return text;
}

// The name is resolved to a table and column of the result view. A table missing from the view
// raises kNoField with "table.column". A field lookup that fails is raised again at this
// statement's position.
const RecFld& RecSqlBase::ColumnField(const std::string& name, Position at) {
    if (!columnsReadable_)
        ThrowSqlErrorStr(dberr::kBadFieldOperation,
                         "The statement has no record to read " + name + " from.", at, QOR_HERE);
    std::string database, table, column;
    ResolveColumn(name, database, table, column, at);
    if (!view_->HasTable(table))
        ThrowSqlErrorStr(dberr::kNoField, table + "." + column, at, QOR_HERE);
    try {
        return view_->GetTable(table).GetFld(column);
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), at, QOR_HERE);
    }
}

// Passes the token at the position along, so a parse error points at that token.
void RecSqlBase::ConvertToDate(const std::string& call, qorDate::QorDateTime& out,
                               Position at) const {
    sqlvalue::ConvertToDate(call, out, TokenAt(at));
}

void RecSqlBase::ParseParamList(const std::string& text, StrVector& list, Position at) const {
    sqlvalue::ParseParamList(text, list, TokenAt(at));
}

bool RecSqlBase::IsSequenceValue(std::string& value) {
    return sqlvalue::IsSequenceValue(value);
}

// Whether evaluating this token would draw a sequence value. WorkOutWhereValues uses it to leave
// such values until it draws.
bool RecSqlBase::DrawsValue(Position at) const {
    std::string name = TokenAt(at).text;
    return at != tokenEnd_ && at->kind == SqlTokenKind::Word && IsSequenceValue(name);
}

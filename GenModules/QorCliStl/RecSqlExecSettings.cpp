// RecSqlExec: ALTER SESSION (the program's locale) and ALTER SYSTEM (the
// server parameters "debuglog" and "net_lock").
#include <clocale>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "Platform/NameCheck.h"

namespace {

// One word of SET LOGLEVEL and the bit it stands for in the stored mask.
struct LogCategory {
    const char* word;  // as it must be written: in capitals
    int32_t value;
};

// NO is 0 and every other word holds one bit from 1 to 512, so a stored mask is the OR of the
// words set. For example, DML with QUERY is 2 | 16 = 18.
constexpr LogCategory kLogCategories[] = {
    {"NO", 0},        {"ALL", 1},    {"DML", 2},           {"TRANSACTION", 4},
    {"CONNECT", 8},   {"QUERY", 16}, {"PARAMETERS", 32},   {"SQL", 64},
    {"LOCKING", 128}, {"DDL", 256},  {"PERFORMANCE", 512},
};

constexpr const char* kLogParam = "debuglog";
constexpr const char* kNetLockParam = "net_lock";

}  // namespace

// Reads one category word at the cursor and returns its value. The word must be unquoted and
// written exactly in capitals, since the text is compared directly. The cursor is then left after
// a following AND or at the statement end. For example, "DML AND QUERY;" returns 2 with the cursor
// at QUERY.
int32_t RecSqlExec::ParseLogCategories(Position& c) {
    const SqlToken& token = TokenAt(c);
    const LogCategory* found = nullptr;
    for (const LogCategory& category : kLogCategories)
        if (!token.IsQuoted() && token.text == category.word)
            found = &category;
    if (c == tokenEnd_ || !found)
        ThrowSqlErrorStr(dberr::kUnknownToken, token.ShownText(), c, QOR_HERE);
    NextToken(c);
    // Any other word after the category is refused at that word. So "DML QUERY" fails at QUERY.
    if (c->Matches("AND"))
        NextToken(c);
    else if (!c->IsStatementEnd())
        ThrowSqlErrorStr(dberr::kBadStatementEnd, c->ShownText(), c, QOR_HERE);
    return found->value;
}

// Turns the stored decimal text back into category names for the "set from" part of the message.
// Text that strtol cannot read gives 0 and so "NO". For example, "18" gives "DML, QUERY" and "1"
// gives "ALL". Bits above 512 have no name and are dropped.
std::string RecSqlExec::FormatLogCategories(const std::string& text) {
    const long mask = std::strtol(text.c_str(), nullptr, 10);
    if (mask == 0)
        return "NO";
    std::string names;
    for (const LogCategory& category : kLogCategories) {
        if (category.value != 0 && (mask & category.value) != 0)
            names += (names.empty() ? "" : ", ") + std::string(category.word);
    }
    return names;
}

// SET at the cursor, stepped past; 2020 otherwise.
static void RequireSet(RecSqlExec& exec, RecSqlBase::Position& c) {
    if (c == exec.GetTokenEnd() || !c->Matches("SET"))
        exec.ThrowSqlError(dberr::kBadStatementEnd, "Missing SET directive!", c, QOR_HERE);
    exec.NextToken(c);
}

// Accepts only SET NLS_TERRITORY = name ;. The name must pass both the name check and
// std::locale's constructor before anything is committed or changed. Either failure is reported as
// 2022 at the name.
void RecSqlExec::AlterSession(Position& c) {
    message_ = "Cannot alter session.";
    RequireSet(*this, c);
    if (!c->Matches("NLS_TERRITORY"))
        ThrowSqlErrorStr(dberr::kUnknownToken, c->ShownText(), c, QOR_HERE);
    const std::string parameter = c->text;
    NextToken(c);
    if (!c->Matches("="))
        ThrowSqlError(dberr::kValueNotSettable, "", c, QOR_HERE);
    NextToken(c);
    const Position nameAt = c;
    const std::string name = c->text;
    NextToken(c);
    if (!c->IsStatementEnd())
        ThrowSqlError(dberr::kBadStatementEnd, ";", c, QOR_HERE);
    // The C locale's name before the change, kept for the message; a null result shows as empty.
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string before = current ? current : "";
    // A locale the platform does not know is the statement's error; the
    // name is never taken for a path.
    std::locale wanted;
    try {
        if (!platform::IsSafeName(name))
            throw std::runtime_error(name);
        // std::locale throws std::runtime_error for a name the platform does not know, which the
        // handler below turns into the statement's error.
        wanted = std::locale(name);
    } catch (const std::runtime_error&) {
        ThrowSqlErrorStr(dberr::kBadConditionValue, ShownName(name, nameAt), nameAt, QOR_HERE);
    }
    // Committing only after every check means a refused statement leaves the open transaction as
    // it was.
    CommitFirst();
    // The C++ global locale and the C library's locale are both set to the same name.
    std::locale::global(wanted);
    std::setlocale(LC_ALL, name.c_str());
    message_ = "Session altered: " + parameter + " set from " + before + " to " + name + ".";
}

// Handles two forms: SET LOGLEVEL = category, with more joined by AND, and SET NETLOCK = TRUE or
// FALSE. The parameter is shown in the message as typed.
void RecSqlExec::AlterSystem(Position& c) {
    message_ = "Cannot alter system.";
    RequireSet(*this, c);
    const Position parameterAt = c;
    const std::string parameter = c->text;
    NextToken(c);
    std::string before;
    std::string after;
    if (parameterAt->Matches("LOGLEVEL")) {
        int32_t mask = 0;
        // Each pass reads "=" and one category; the loop stops once ParseLogCategories leaves the
        // cursor at the statement end.
        while (!c->IsStatementEnd()) {
            if (!c->Matches("="))
                ThrowSqlError(dberr::kValueNotSettable, "", c, QOR_HERE);
            NextToken(c);
            // The words as typed, joined by ", ", become the "to" part of the message.
            after += (after.empty() ? "" : ", ") + c->text;
            const int32_t value = ParseLogCategories(c);
            // NO and ALL stand alone; the others are bits joined together.
            mask = value <= 1 ? value : mask | value;
        }
        // The old value is read after the commit and before the write, so the message shows what
        // was replaced.
        CommitFirst();
        std::string old;
        dbMap_.GetServerParam(kLogParam, old);
        before = FormatLogCategories(old);
        // The mask is stored as decimal text, the form FormatLogCategories reads back.
        dbMap_.SetServerParam(kLogParam, std::to_string(mask));
    } else if (parameterAt->Matches("NETLOCK")) {
        if (!c->Matches("="))
            ThrowSqlError(dberr::kValueNotSettable, "", c, QOR_HERE);
        NextToken(c);
        const Position valueAt = c;
        after = c->text;
        NextToken(c);
        // Words after the value are refused before the value itself is checked.
        RequireStatementEnd(c);
        if (!valueAt->Matches("TRUE") && !valueAt->Matches("FALSE"))
            ThrowSqlErrorStr(dberr::kBadConditionValue, ShownName(after, valueAt), valueAt,
                             QOR_HERE);
        CommitFirst();
        std::string old;
        dbMap_.GetServerParam(kNetLockParam, old);
        // Only a stored "1" is shown as true.
        before = old == "1" ? "true" : "false";
        dbMap_.SetServerParam(kNetLockParam, after);
    } else {
        ThrowSqlErrorStr(dberr::kBadObjectName, c->ShownText(), c, QOR_HERE);
    }
    message_ = "System altered: " + parameter + " set from " + before + " to " + after + ".";
}

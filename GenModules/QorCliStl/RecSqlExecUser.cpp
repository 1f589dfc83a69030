// RecSqlExec: CREATE USER and ROLE, ALTER USER, DROP USER and ROLE, on the
// rows of SYSDB's "dbuser". Names and passwords are upper-cased and then
// scrambled, the stored form the login looks up. A clear password lives only
// in wiped buffers and never reaches a message.
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "GenModules/QorUtils/ByteRotator.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/Wipe.h"

namespace {

constexpr const char* kUserTable = "dbuser";
constexpr const char* kUserSequence = "sysdb_dbuser";
constexpr const char* kEnabled = "0x01";
constexpr const char* kDisabled = "0x00";
constexpr char kRoleType = 1;

std::string Scrambled(std::string text) {
    ByteRotator().Encode(static_cast<int32_t>(text.size()), text.data());
    return text;
}

// A text that fits the field with its terminator.
bool Fits(RecTable& table, const char* field, const std::string& text) {
    return text.size() < table.GetFldLength(field, true);
}

}  // namespace

void RecSqlExec::CreateRole(Position& c) {
    CreateAccount(c, true);
}

void RecSqlExec::CreateUser(Position& c) {
    CreateAccount(c, false);
}

void RecSqlExec::DropRole(Position& c) {
    DropAccount(c, true);
}

void RecSqlExec::DropUser(Position& c) {
    DropAccount(c, false);
}

void RecSqlExec::ParseAccountOptions(Position& c, std::string& password, bool& hasPassword,
                                     std::string& enabled) {
    if (c != tokenEnd_ && c->Matches("IDENTIFIED")) {
        NextToken(c);
        if (!c->Matches("BY"))
            ThrowSqlError(dberr::kNoIdentifiedBy, "", c, QOR_HERE);
        NextToken(c);
        // A ";" is no password: stepping past it ends the statement (2020).
        if (c->IsStatementEnd())
            NextToken(c);
        SqlToken& token = Writable(c);
        password = qorutils::ToUpper(token.text);
        platform::WipeText(token.text);
        hasPassword = true;
        NextToken(c);
    }
    if (c != tokenEnd_ && c->Matches("ACCOUNT")) {
        NextToken(c);
        if (c->Matches("LOCK"))
            enabled = kDisabled;
        else if (c->Matches("UNLOCK"))
            enabled = kEnabled;
        else
            ThrowSqlError(dberr::kBadStatementEnd,
                          "Missing LOCK or UNLOCK keyword after the ACCOUNT!", c, QOR_HERE);
        NextToken(c);
    }
    // Nothing is written for a statement that goes on past its clauses. The
    // token is not shown after a password: it may be the password's rest.
    if (c != tokenEnd_ && !c->IsStatementEnd())
        ThrowSqlErrorStr(dberr::kUnknownToken, hasPassword ? std::string() : c->ShownText(), c,
                         QOR_HERE);
}

void RecSqlExec::CreateAccount(Position& c, bool role) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    RecTable table(sysdb, kUserTable);
    message_ = role ? "Cannot create role: " : "Cannot create user: ";
    if (c == tokenEnd_ || c->IsStatementEnd() || c->text.empty())
        ThrowSqlError(dberr::kBadStatementEnd, "Missing User or Role name!", c, QOR_HERE);
    message_ += c->ShownText();
    const std::string name = qorutils::ToUpper(c->text);
    const Position nameAt = c;
    NextToken(c);
    std::string password;
    platform::WipeOnExit wipe{password};
    bool hasPassword = false;
    std::string enabled = kEnabled;
    if (role) {
        if (c != tokenEnd_ && !c->IsStatementEnd())
            ThrowSqlErrorStr(dberr::kUnknownToken, c->ShownText(), c, QOR_HERE);
    } else {
        ParseAccountOptions(c, password, hasPassword, enabled);
    }
    // Longer texts would be cut by the field and then name another account,
    // or a password no login can give.
    // "to long" is kept byte for byte as users and peers see it.
    if (!Fits(table, "name", name))
        ThrowSqlErrorStr(dberr::kBadCondition, "Username to long: " + name, nameAt, QOR_HERE);
    if (!Fits(table, "psw", password))
        ThrowSqlError(dberr::kBadCondition, "Password to long!", nameAt, QOR_HERE);
    CommitFirst();
    // A new row starts empty: nothing of an earlier record is carried over.
    table.ClearRecord();
    table.SetNextIdName(kUserSequence);
    table.GetFld("userid").SetLong(table.GetNextId());
    table.GetFld("type").SetString(role ? "0x01" : "0x00");
    table.GetFld("name").SetString(Scrambled(name));
    std::string secret = Scrambled(password);
    platform::WipeOnExit wipeSecret{secret};
    table.GetFld("psw").SetString(secret);
    table.GetFld("enabled").SetString(enabled);
    table.NewRec();
    table.EndTransaction(true);
    // "succesfuly" is kept byte for byte as users and peers see it.
    message_ = (role ? "Role " : "User ") + name + " created succesfuly!";
}

void RecSqlExec::AlterUser(Position& c) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    RecTable table(sysdb, kUserTable);
    message_ = "Cannot alter user: ";
    if (c == tokenEnd_ || c->IsStatementEnd())
        ThrowSqlError(dberr::kBadStatementEnd, "Missing User name!", c, QOR_HERE);
    message_ += c->ShownText();
    const std::string typed = c->text;
    const Position nameAt = c;
    NextToken(c);
    std::string password;
    platform::WipeOnExit wipe{password};
    bool hasPassword = false;
    // Without ACCOUNT the account's state is left as it is.
    std::string enabled;
    ParseAccountOptions(c, password, hasPassword, enabled);
    // "to long" is kept byte for byte as users and peers see it.
    if (!Fits(table, "psw", password))
        ThrowSqlError(dberr::kBadCondition, "Password to long!", nameAt, QOR_HERE);
    const std::string name = qorutils::ToUpper(typed);
    CommitFirst();
    bool found = Fits(table, "name", name);
    if (found) {
        table.GetFld("name").SetString(Scrambled(name));
        found = table.FindRecByKey("name");
    }
    if (!found)
        ThrowSqlErrorStr(dberr::kNotFound, "Missing user: " + typed, nameAt, QOR_HERE);
    if (hasPassword) {
        std::string secret = Scrambled(password);
        platform::WipeOnExit wipeSecret{secret};
        table.GetFld("psw").SetString(secret);
    }
    if (!enabled.empty())
        table.GetFld("enabled").SetString(enabled);
    table.ModRec(false);
    table.EndTransaction(true);
    message_ = "User " + typed + " altered!";
}

void RecSqlExec::DropAccount(Position& c, bool role) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    RecTable table(sysdb, kUserTable);
    message_ = role ? "Cannot drop role: " : "Cannot drop user: ";
    if (c == tokenEnd_ || c->IsStatementEnd())
        ThrowSqlError(dberr::kBadStatementEnd, "", c, QOR_HERE);
    message_ += c->ShownText();
    const std::string name = qorutils::ToUpper(c->text);
    NextToken(c);
    if (c != tokenEnd_ && !c->IsStatementEnd())
        ThrowSqlErrorStr(dberr::kUnknownToken, c->ShownText(), c, QOR_HERE);
    const std::string kind = role ? "Role " : "User ";
    CommitFirst();
    // Only an account of the kind named is dropped: DROP ROLE never removes
    // a user, nor DROP USER a role.
    bool found = false;
    if (Fits(table, "name", name)) {
        table.GetFld("name").SetString(Scrambled(name));
        found = table.FindRecByKey("name") && (table.GetFld("type").GetChar() == kRoleType) == role;
    }
    if (found) {
        table.SetKey("name");
        found = table.DelRec(false);
        table.EndTransaction(true);
    }
    message_ = kind + name + (found ? " dropped!" : " not found.");
}

int32_t RecSqlExec::FindUserId(const std::string& name, Position at, bool raise) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    RecTable table(sysdb, kUserTable);
    if (!Fits(table, "name", name)) {
        if (raise)
            ThrowSqlErrorStr(dberr::kBadCondition, "Username to long: " + name, at, QOR_HERE);
        return -1;
    }
    table.GetFld("name").SetString(Scrambled(qorutils::ToUpper(name)));
    if (table.FindRecByKey("name"))
        return table.GetFld("userid").GetLong();
    if (raise)
        ThrowSqlErrorStr(dberr::kBadCondition, "Missing username: " + name, at, QOR_HERE);
    return -1;
}

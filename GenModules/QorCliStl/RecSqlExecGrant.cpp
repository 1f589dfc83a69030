// RecSqlExec: GRANT and REVOKE of roles (rows of SYSDB's "userlink") and of
// system privileges (rows of "sysprivilegs", named by the dictionary
// "sysprivilegdict"). Entries are handled one by one without a transaction
// of their own: when one fails, the work for the entries before it stays.
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "GenModules/QorUtils/QorUtils.h"

namespace {

constexpr int32_t kMoveBeforeFirst = 5;

bool IsComma(const SqlToken& token) {
    return token.kind == SqlTokenKind::Separator && token.text == ",";
}

// The privilege tables of SYSDB, the dictionary read whole.
struct GrantTables {
    explicit GrantTables(DbDesc& sysdb)
        : links(sysdb, "userlink"),
          dictionary(sysdb, "sysprivilegdict"),
          privileges(sysdb, "sysprivilegs") {}

    void ReadDictionary() { dictionary.FindList("", kMoveBeforeFirst); }
    // Makes the dictionary row of the privilege current; false when the
    // entry names none (names compared without regard to case).
    bool FindPrivilege(const std::string& entry) {
        const int32_t rows = dictionary.GetRowCount();
        for (int32_t i = 0; i < rows; ++i) {
            dictionary.GoToRow(i);
            if (qorutils::EqualNoCase(dictionary.GetFld("spname").GetString(), entry))
                return true;
        }
        return false;
    }
    // The key fields of the grantee's privilege row (the current dictionary row's).
    void SetPrivilegeRow(int32_t grantee, const std::string& object) {
        privileges.ClearRecord();
        privileges.GetFld("dbuserid").SetLong(grantee);
        privileges.GetFld("spid").SetLong(dictionary.GetFld("spid").GetLong());
        privileges.GetFld("sp_object").SetString(object);
    }
    void SetLinkRow(int32_t grantee, int32_t role) {
        links.ClearRecord();
        links.GetFld("userid").SetLong(grantee);
        links.GetFld("roleid").SetLong(role);
    }

    RecTable links;
    RecTable dictionary;
    RecTable privileges;
};

}  // namespace

void RecSqlExec::ParseGrant(int32_t& grantee, StrVector& entries, Position& afterGrantee,
                            Position& c, std::string& object, int16_t& option, bool grant) {
    status_ = grant ? "GRANT" : "REVOKE";
    const Position first = c;
    const Position target = FindKeyword(c, tokenEnd_, grant ? "TO" : "FROM");
    if (target == tokenEnd_)
        ThrowSqlError(dberr::kBadStatementEnd,
                      grant ? "TO keyword is missing!" : "FROM keyword is missing!", first,
                      QOR_HERE);
    Position listEnd = target;
    Position g = target;
    NextToken(g);
    if (g->IsStatementEnd())
        ThrowSqlError(dberr::kBadStatementEnd, "Username not found!", first, QOR_HERE);
    grantee = FindUserId(g->text, g, true);
    NextToken(g);
    if (!g->IsStatementEnd()) {
        if (!g->Matches("WITH"))
            ThrowSqlError(dberr::kBadStatementEnd, "Missing ';' from end of command!", g, QOR_HERE);
        NextToken(g);
        if (!g->Matches("GRANT"))
            ThrowSqlError(dberr::kBadStatementEnd, "Missing 'GRANT' after 'WITH'!", g, QOR_HERE);
        NextToken(g);
        if (!g->Matches("OPTION"))
            ThrowSqlError(dberr::kBadStatementEnd, "Missing 'OPTION' after 'GRANT'!", g, QOR_HERE);
        NextToken(g);
        if (!g->IsStatementEnd())
            ThrowSqlError(dberr::kBadStatementEnd, "Missing ';' from end of command!", g, QOR_HERE);
        option = 1;
    }
    afterGrantee = g;

    object.clear();
    const Position on = FindKeyword(c, target, "ON");
    if (on != target) {
        listEnd = on;
        const Position named = on + 1;
        if (named == target)
            ThrowSqlError(dberr::kBadStatementEnd, "Object name not found after ON clausure.",
                          named, QOR_HERE);
        // A database, a table, a sequence: the first that the name names. The
        // object is stored as the system names it, so that GRANT and REVOKE
        // written in other cases meet the same row.
        std::string database;
        std::string table;
        try {
            FindDatabase(named->text, object, named);
        } catch (const QorExceptBase&) {
            object.clear();
        }
        if (object.empty()) {
            try {
                ResolveTable(named->text, database, table, named);
                object = database + "." + table;
            } catch (const QorExceptBase&) {
                object.clear();
            }
        }
        if (object.empty()) {
            DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
            RecTable sequences(sysdb, "sequencies");
            const std::string name = qorutils::ToUpper(named->text);
            if (name.size() < sequences.GetFldLength("seq_name", true)) {
                sequences.GetFld("seq_name").SetString(name);
                if (sequences.FindRecByKey("seq_name"))
                    object = name;
            }
        }
        if (object.empty())
            ThrowSqlError(dberr::kBadStatementEnd, "Unknown object.", named, QOR_HERE);
    }

    entries.clear();
    std::string entry;
    for (; c != listEnd; ++c) {
        if (IsComma(*c)) {
            entries << entry;
            entry.clear();
            continue;
        }
        // A word where a password stands names nothing and is never shown.
        entry += c->ShownText();
        if (c + 1 != listEnd && !IsComma(*(c + 1)))
            entry += ' ';
    }
    if (!entry.empty())
        entries << entry;
    if (entries.empty())
        ThrowSqlError(dberr::kBadStatementEnd, "Privileg not found!", first, QOR_HERE);
    // The open transaction is committed once the whole statement is read: a
    // statement refused for its words commits nothing.
    CommitFirst();
}

void RecSqlExec::ExecGrant(Position& c) {
    GrantOrRevoke(c, true);
}

void RecSqlExec::ExecRevoke(Position& c) {
    GrantOrRevoke(c, false);
}

void RecSqlExec::GrantOrRevoke(Position& c, bool grant) {
    DbDesc sysdb = dbMap_.GetDbDesc(DbDescMap::kSysDbName);
    GrantTables tables(sysdb);
    int16_t option = 0;
    int32_t grantee = -1;
    StrVector entries;
    Position afterGrantee = c;
    std::string object;
    const Position first = c;
    ParseGrant(grantee, entries, afterGrantee, c, object, option, grant);
    tables.ReadDictionary();
    for (const std::string& entry : entries) {
        const int32_t account = FindUserId(entry, first, false);
        const bool privilege = tables.FindPrivilege(entry);
        if (!privilege && account < 0) {
            const std::string text =
                "Following system-privilege or role not found: " + entry + "\n";
            if (grant)
                ThrowSqlErrorStr(dberr::kBadStatementEnd, text, first, QOR_HERE);
            dberr::Raise(dberr::kBadCondition, QOR_HERE, StrVector(text));
        }
        RecTable& table = privilege ? tables.privileges : tables.links;
        if (privilege)
            tables.SetPrivilegeRow(grantee, object);
        else
            tables.SetLinkRow(grantee, account);
        if (grant) {
            table.GetFld("grantoption").SetShort(option);
            try {
                table.NewRec();
            } catch (const QorExceptBase& e) {
                if (e.GetErrCode() == dberr::kDuplicateKey)
                    ThrowSqlErrorStr(
                        dberr::kBadStatementEnd,
                        (privilege ? "User alredy have privileg: " : "User alredy have role: ") +
                            entry,
                        first, QOR_HERE);
                dberr::Raise(e.GetErrCode(), QOR_HERE);
            }
            continue;
        }
        table.SetKey(privilege ? "uid_sp_obj" : "userlinkkey");
        try {
            table.DelRec(true);
        } catch (const QorExceptBase& e) {
            dberr::Raise(
                e.GetErrCode(), QOR_HERE,
                StrVector((privilege ? "User have not privileg: " : "User have not role: ") +
                          entry + ". Can't revoke.\n"));
        }
    }
    c = afterGrantee;
    message_ = grant ? "Role(s) granted." : "Role(s) revoked.";
}

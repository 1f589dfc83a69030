/*
 * Decides whether a session administers its service by reading the SYSDB privilege tables, and
 * gates writes to SYSDB, to the service's own sequences and reads of the account table on that
 * answer. HoldsAdministration gathers the ids of the administration privilege, then the accounts
 * holding one of them, then the grant links, and searches the grant graph from the user.
 * IsAdministrator and IsAdministratorOf differ only in how they reach SYSDB rows: through the
 * connection's store, or through a TableStore built on the given Sql. Each runs its three scans
 * inside one ReadScope.
 */
#include "qordbcli/engine/Rights.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/engine/Transactions.h"
#include "qordbcli/engine/Values.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace qordb {
namespace {

constexpr std::string_view kOwnSequencePrefix = "SYSDB_";

// True only for the named table of SYSDB; the same name in any other database does not match.
bool IsSysTable(int32_t dbId, const TableDef& table, std::string_view name) {
    return dbId == kSysDbId && table.name == name;
}

std::string_view Text(const FieldDef& f, const uint8_t* img) {
    return TextUpToZero(img + f.offset, f.width);
}

// Whether the account holds the administration privilege, itself or through
// what is granted to it; `rows` visits every row of a SYSDB table.
bool HoldsAdministration(
    const Dictionary& sysdb, int32_t userId,
    const std::function<void(const TableDef&, const TableStore::Visit&)>& rows) {
    const TableDef* dictionary = sysdb.ByName("sysprivilegdict");
    const TableDef* privileges = sysdb.ByName("sysprivilegs");
    const TableDef* links = sysdb.ByName("userlink");
    // A user id of zero or below, or a SYSDB lacking any of the three tables, never counts as
    // administrator.
    if (userId <= 0 || !dictionary || !privileges || !links) {
        return false;
    }
    std::set<int64_t> ids;  // of the administration privilege
    const FieldDef& spid = NeedField(*dictionary, "spid");
    const FieldDef& spname = NeedField(*dictionary, "spname");
    rows(*dictionary, [&](int64_t, const uint8_t* img) {
        if (EqualNoCase(Text(spname, img), QORDB_ADMIN_PRIVILEGE)) {
            ids.insert(FieldInt(spid, img));
        }
    });
    if (ids.empty()) {
        return false;
    }
    std::set<int64_t> holders;
    const FieldDef& holder = NeedField(*privileges, "dbuserid");
    const FieldDef& held = NeedField(*privileges, "spid");
    const FieldDef& object = NeedField(*privileges, "sp_object");
    rows(*privileges, [&](int64_t, const uint8_t* img) {
        // Only a grant with an empty object counts: the privilege held on one object does not make
        // an administrator.
        if (ids.count(FieldInt(held, img)) && Text(object, img).empty()) {
            holders.insert(FieldInt(holder, img));
        }
    });
    if (holders.empty()) {
        return false;
    }
    std::multimap<int64_t, int64_t> granted;  // grantee -> role or user granted
    const FieldDef& grantee = NeedField(*links, "userid");
    const FieldDef& role = NeedField(*links, "roleid");
    rows(*links, [&](int64_t, const uint8_t* img) {
        granted.emplace(FieldInt(grantee, img), FieldInt(role, img));
    });
    // The user and everything granted to it, each account once.
    std::set<int64_t> reached = {userId};
    std::vector<int64_t> pending = {userId};
    while (!pending.empty()) {
        const int64_t account = pending.back();
        pending.pop_back();
        if (holders.count(account)) {
            return true;
        }
        auto [from, to] = granted.equal_range(account);
        for (auto it = from; it != to; ++it) {
            if (reached.insert(it->second).second) {
                pending.push_back(it->second);
            }
        }
    }
    return false;
}

}  // namespace

bool IsAdministrator(Connection& c) {
    if (c.userId == kInitialUserId) {
        return true;
    }
    // The scans run inside this scope, so the privilege, holder and link rows are read together.
    ReadScope snapshot(*c.sql);
    return HoldsAdministration(
        *c.sysdb, c.userId, [&](const TableDef& table, const TableStore::Visit& visit) {
            // Index -1 with no bounds makes the store visit every row of the table.
            c.Store(kSysDbId, table).Select(-1, Bounds::Equal, nullptr, nullptr, visit);
        });
}

bool IsAdministratorOf(Sql& sql, const Dictionary& sysdb, int32_t userId) {
    if (userId == kInitialUserId) {
        return true;
    }
    ReadScope snapshot(sql);
    return HoldsAdministration(
        sysdb, userId, [&](const TableDef& table, const TableStore::Visit& visit) {
            TableStore(sql, kSysDbId, table).Select(-1, Bounds::Equal, nullptr, nullptr, visit);
        });
}

bool MayWriteTable(Connection& c, int32_t dbId, const TableDef& table, bool everyRow) {
    if (dbId != kSysDbId) {
        return true;
    }
    // A write to selected rows of SEQUENCIES is allowed here and left to MayWriteRow; everyRow
    // (emptying the table) still needs an administrator.
    if (!everyRow && table.name == "SEQUENCIES") {
        return true;
    }
    return IsAdministrator(c);
}

bool MayWriteRow(Connection& c, int32_t dbId, const TableDef& table, const uint8_t* img) {
    if (!IsSysTable(dbId, table, "SEQUENCIES")) {
        return MayWriteTable(c, dbId, table);
    }
    const FieldDef* name = table.Field("seq_name");
    // Without a seq_name field the row's sequence cannot be told, so only an administrator may
    // write it.
    return name ? MayUseSequence(c, Text(*name, img)) : IsAdministrator(c);
}

bool MayUseSequence(Connection& c, std::string_view name) {
    // The prefix is compared without case: "sysdb_next" needs an administrator, while "orders" or
    // "SYS" (shorter than the prefix) is free to anyone.
    if (name.size() < kOwnSequencePrefix.size() ||
        !EqualNoCase(name.substr(0, kOwnSequencePrefix.size()), kOwnSequencePrefix)) {
        return true;
    }
    return IsAdministrator(c);
}

TableStore& VisibleStore(Connection& c, int32_t dbId, const TableDef& table, TableStore& whole) {
    if (!IsSysTable(dbId, table, "DBUSER") || IsAdministrator(c)) {
        return whole;
    }
    // The own-account store is kept on the connection and rebuilt only when there is none or it
    // was made for another table definition.
    if (!c.ownAccount || &c.ownAccount->Def() != &table) {
        // A subquery keeping only the row whose userid key equals the session's user; for user 7
        // it ends in "= 7)".
        const std::string own = "(SELECT * FROM " + TableSqlName(kSysDbId, table.index) +
                                " WHERE " +
                                KeyExpression(table, NeedField(table, "userid").ordinal) + " = " +
                                FormatInt(c.userId) + ")";
        c.ownAccount.reset();
        c.ownAccount = std::make_unique<TableStore>(*c.sql, kSysDbId, table, own);
    }
    return *c.ownAccount;
}

}  // namespace qordb

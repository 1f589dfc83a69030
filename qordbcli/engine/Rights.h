// Who may administer a service. Its administrators are its initial user
// (user id 1) and every user that holds the administration privilege
// (QORDB_ADMIN_PRIVILEGE, with no object) itself or through the roles and
// users granted to it, at any depth. Only they write SYSDB, see the other
// accounts, and archive, restore, reindex, add databases to, drop services
// from and set the parameters of the service; everyone may use and change
// the application's own sequences. Checked on every call, so a grant or a
// revoke counts from the next call on.
#pragma once

#include <cstdint>
#include <string_view>

#include "qordbcli/engine/Connections.h"

namespace qordb {

inline constexpr int32_t kInitialUserId = 1;

bool IsAdministrator(Connection& c);
// The same for an account of a session of another service.
bool IsAdministratorOf(Sql& sql, const Dictionary& sysdb, int32_t userId);

// Whether the session may write to the table at all: any table outside
// SYSDB, SYSDB "sequencies" row by row (MayWriteRow), emptying it only as an
// administrator, every other SYSDB table only as an administrator.
bool MayWriteTable(Connection& c, int32_t dbId, const TableDef& table, bool everyRow = false);
// Whether the session may write a row, as it is stored and as it would be
// written: where it may write the table, in SYSDB "sequencies" a sequence of
// the service's own (a name beginning "SYSDB_") only as an administrator.
bool MayWriteRow(Connection& c, int32_t dbId, const TableDef& table, const uint8_t* img);
// Whether the session may draw from (and so create) the sequence.
bool MayUseSequence(Connection& c, std::string_view name);

// The store through which the session reads the table: for SYSDB "dbuser"
// and a session that is no administrator, a store that holds only the
// session's own account; otherwise `whole`.
TableStore& VisibleStore(Connection& c, int32_t dbId, const TableDef& table, TableStore& whole);

}  // namespace qordb

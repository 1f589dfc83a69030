// What every record-level export needs: the logged-in connection, a
// database it has opened, a table of that database's dictionary, the table's
// record layer and this connection's position in it.
#pragma once

#include <cstdint>

#include "qordbcli/engine/Connections.h"

namespace qordb {

struct TableCall {
    Connection& conn;
    OpenDatabase& db;
    const TableDef& table;
    TableStore& store;
    Position& pos;
};

inline constexpr int32_t kAnyLength = -1;

// 10015/10014 for the handle, 10004 for a database not opened on it, 10012
// for a table not in its dictionary, 10036 for a length other than the
// table's data length (unless kAnyLength).
TableCall EnterTable(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen);

// The ordinal a key id names in the table (10013 when none).
int KeyOrdinal(const TableDef& table, int32_t keyId);

}  // namespace qordb

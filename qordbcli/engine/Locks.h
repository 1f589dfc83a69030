// Record locks, bookmarks and cursors: objects a connection holds on the
// records of its service. Locks are exclusive, re-entrant for their holder and
// visible to every connection of the process; a record is known by its
// record number, which is never given again, so nothing passes to another
// record.
#pragma once

#include <cstdint>
#include <string>

#include "qordbcli/engine/Connections.h"

namespace qordb {

// Table locks (_LockRecords@12) last until the end of the transaction that
// was open when they were taken, or until the connection is released.
// 10024 when a connection other than `c` holds a lock on the record or its table.
void CheckRecordWritable(const Connection& c, int32_t dbId, int32_t tableId, int64_t rid);
// 10024 when a connection other than `c` holds the table (a new record has no lock yet).
void CheckTableInsertable(const Connection& c, int32_t dbId, int32_t tableId);
// 10024 when a connection other than `c` holds the table or a record of it.
void CheckTableWritable(const Connection& c, int32_t dbId, int32_t tableId);
// A deleted record, or every record of an emptied table, loses its locks.
void DropRecordLocks(const Connection& c, int32_t dbId, int32_t tableId, int64_t rid);
void DropTableLocks(const Connection& c, int32_t dbId, int32_t tableId);
// The table locks taken inside the transaction that ends now.
void ReleaseTransactionLocks(int32_t conn);
// The locks a released connection held.
void ReleaseLocksOf(int32_t conn);
// Everything a released connection held: locks, bookmarks, cursors.
void ForgetConnectionObjects(int32_t conn);

}  // namespace qordb

// Switches of the admin API that change how sessions behave.
#pragma once

#include <cstdint>

namespace qordb {

// While on, _InitUserEx@8 logs in any block with a valid server and service.
void SetAcceptAnyLogin(bool on);

// While on, sessions opened afterwards wait for another's write lock with
// SQLite's own busy wait and take no turns (the writers' benchmark's baseline).
void SetSqliteBusyWait(bool on);
bool SqliteBusyWait();

// While off, logins and begins of write transactions do not look at the
// log's index for a checkpoint that stopped (Sql::RefuseIfMarked): the look's
// benchmark's baseline. On by default.
void SetLookAtLogIndex(bool on);
bool LookAtLogIndex();

// The clock of _GetServerTime@8: the host's, a fixed value, or the host's
// plus an offset.
enum class ClockMode { Host = 0, Fixed = 1, Offset = 2 };
void SetClock(ClockMode mode, int64_t seconds);
int64_t ServerTime();

}  // namespace qordb

// The system database (SYSDB, database 19): its dictionary, the seeding of a
// new service, users and the sequences, all read and written through the
// record layer by table and field names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qordbcli/engine/Image.h"
#include "qordbcli/engine/Sql.h"

namespace qordb {

std::string SysDbImage();

// Creates the internal tables, SYSDB with its tables, its "tablespace" row,
// the initial user (user id 1) and the seed of "SYSDB_DBUSER". Runs inside the
// caller's transaction.
void SeedService(Sql& sql, std::string_view serviceName, std::string_view user,
                 std::string_view password);

// Lists the administration privilege (QORDB_ADMIN_PRIVILEGE) in SYSDB
// "sysprivilegdict" unless a row names it already, with an id above the
// others; nothing when SYSDB has no such table. A new service gets it when it
// is seeded, an older one when it is first logged in to or upgraded.
void SeedAdminPrivilege(Sql& sql, const Dictionary& sysdb);

// Adds a database: checks the image (10070), creates its tables, its entry in
// the engine's catalogue, its "tablespace" row (unless left out) and the
// "tables"/"fields" catalogue rows. dbId 0 takes the next free id from 20.
int32_t AddDatabase(Sql& sql, std::string_view name, int32_t dbId, const std::string& image,
                    const int32_t versions[4], bool tablespaceRow);

// Scrambles a user name or password as stored (upper-cased by the caller).
std::string Scramble(std::string_view text);

// Adds a user or role (type 1) with the next value of "SYSDB_DBUSER"; the
// name and password are upper-cased and scrambled. 10005 when the name exists.
int32_t AddUser(Sql& sql, bool inTransaction, std::string_view name, std::string_view password,
                bool enabled, int type, int32_t* userIdOut);

// Login check of a scrambled name and password: 0, 10014 (none or a role),
// 10067 (disabled) or 10068 (password differs). userId gets the row's id
// when one is found.
int32_t CheckUser(Sql& sql, const Dictionary& sysdb, std::string_view scrambledName,
                  std::string_view scrambledPassword, int32_t& userId);

// The next value of a sequence (created on first use; names without regard to
// ASCII case). 10061 when exhausted, 10049 for a name too long.
int32_t NextSequenceValue(Sql& sql, bool inTransaction, const Dictionary& sysdb,
                          std::string_view name, int32_t& value);

}  // namespace qordb

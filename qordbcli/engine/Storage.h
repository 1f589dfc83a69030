// Where services live and how their files are laid out.
//
// Root: QORDB_HOME (default $XDG_DATA_HOME/qordb, else ~/.local/share/qordb).
// A server is the directory <root>/<server>.srv, a service the SQLite file
// <server>.srv/<service>.qdb, both names folded to ASCII lower case. Internal
// tables start with "_si_"; each record type of a database is a table
// "t<dbid>_<record index>" with the record number (rid), the image (as it is,
// or packed: FieldCodec.h) and one column per field that a key needs, holding
// the field's comparable value;
// a view "<DATABASE>.<TABLE>" shows every field under its name, decoded from
// the image by qordb_value (FieldFunctions.cpp). Record numbers only grow:
// _si_rid keeps, per table, the number of a last record that was deleted.
//
// The file's storage format is kFormatVersion (Format.h); a file of another
// format is refused as damaged (10070), one of the previous format with the
// advice to convert it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qordbcli/engine/Format.h"
#include "qordbcli/engine/Image.h"
#include "qordbcli/engine/Sql.h"

namespace qordb {

inline constexpr int kMaxNameLength = 31;

std::string HomeDir();
bool IsLoopback(std::string_view server);
// The server's directory. Unknown servers and names failing the name check
// fail with -20061; the loopback host is known without its directory. Only
// with create (service creation) is a missing directory made.
std::string ServerDir(std::string_view server, bool create = false);
// The service file's path; a name failing the name check fails with 10039.
std::string ServicePath(const std::string& serverDir, std::string_view service);
bool FileExists(const std::string& path);
// Whether a service's or server's file is there: false when it is not; a
// file that cannot be reached (a folder this account may not enter) fails
// with `code`, the cause on standard error after `what`.
bool FoundFile(const std::string& path, const std::string& what, int32_t code);
// Gives a file the owner and group of `like` where this account may give
// them (else only the group, else neither), then `mode`; false when the mode
// could not be given.
bool GiveOwnerAndMode(int fd, const struct stat& like, mode_t mode);
// The files kept beside a service file, its log (-wal), the log's index (-shm)
// and its lock file (ServiceLock.h), are made only by an account that may
// write the service file (MayWrite), so that every account that may write the
// service can write them: each appears under its name already with the
// service file's permission bits (those of `bits`) and, where this account
// may give them, its owner and group (made under another name, then moved to
// its own without replacing a file there; SQLite's own way gives them the
// bits after making them, and the creator's owner and group). An account
// that may not write the service file makes none of them: it opens the log
// and the index only where they are (a session then reads, as in a folder
// it may not write). Answers 0 or the errno (EEXIST: another program made
// the file meanwhile).
int MakeFileBeside(const std::string& serviceFile, const std::string& path, mode_t bits);
// Whether this account may write a file, by its effective ids.
bool MayWrite(const std::string& path);
// Every descriptor the engine opens of its own (the lock file, a new service
// file, a folder ...) goes through these: never 0, 1 or 2, as SQLite's unix
// layer never hands those out, so that a program started with a standard
// stream closed does not write its output into the engine's file. PlainOpen
// is open(2) so; AboveStandard moves a descriptor just opened (mkostemp)
// above 2, closing the one it was given. -1 with errno on failure.
int PlainOpen(const char* path, int flags, mode_t mode = 0);
int AboveStandard(int fd);

// Why a file of `size` bytes, too short for its header, is no service file.
std::string TooShortForAService(int64_t size);
// Removes a service file and the files SQLite keeps beside it.
void RemoveServiceFiles(const std::string& path);

// The file of an existing service: 10039 when there is none, with the
// missing file (or the name that can be none) on standard error.
std::string ExistingServiceFile(std::string_view server, std::string_view service);
// Opens a service file of this storage format holding the service's shared
// lock (ServiceLock::Shared, or `lock` where the caller holds one already)
// for as long as the session lives; a session holding none (a folder this
// account may not write) only reads the file.
std::unique_ptr<Sql> OpenLocked(const std::string& path,
                                std::shared_ptr<ServiceLock> lock = nullptr);
// Opens the file of an existing service so (10070 when it is damaged or of
// another storage format, with the file and the reason, or for the previous
// format the command that converts it).
std::unique_ptr<Sql> OpenServiceFile(const std::string& path, std::string_view server,
                                     std::string_view service,
                                     std::shared_ptr<ServiceLock> lock = nullptr);
// Both.
std::unique_ptr<Sql> OpenService(std::string_view server, std::string_view service);

void CreateServiceTables(Sql& sql, std::string_view serviceName);

struct DatabaseEntry {
    int32_t dbId = 0;
    std::string name;
    std::string image;
};
std::optional<DatabaseEntry> FindDatabase(Sql& sql, int32_t dbId);
std::optional<DatabaseEntry> FindDatabaseByName(Sql& sql, std::string_view name);
// Every database of the service, in database id order.
std::vector<DatabaseEntry> AllDatabases(Sql& sql);
void AddDatabaseEntry(Sql& sql, const DatabaseEntry& entry);

std::string TableSqlName(int32_t dbId, int index);
std::string ColumnName(int ordinal);  // "f<ordinal>"
// Whether a field has a column of its own: it is a key, a member of a
// compound key, or a group that is a key.
bool HasKeyColumn(const TableDef& table, int ordinal);
// The SQL expression of a field's comparable value: its column, or
// qordb_key over the image.
std::string KeyExpression(const TableDef& table, int ordinal);
// Table, indexes and view of one record type.
void CreateTableStorage(Sql& sql, int32_t dbId, std::string_view dbName, const TableDef& table);

}  // namespace qordb

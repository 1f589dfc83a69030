// The administration interface of the qordbcli stand-in; not one of the 88
// exports. Tests and the qordb-admin tool use it to build services and to
// look behind the exports. Every function returns 0 or a result code of the
// library (10039 unknown service, -20061 unknown server, 10005 exists, 10012
// unknown table, 10013 unknown field, 10036 value does not fit its field,
// 10070 damaged image, 10050 null pointer). Buffers it hands out are released
// with qordbcli_FreePtr_4. Services live under QORDB_HOME.
#pragma once

#include <cstdint>

#define QORDB_ADMIN extern "C" __attribute__((visibility("default")))

// The administration privilege. A service's administrators are its initial
// user (user id 1) and every user that holds this privilege with no object
// (GRANT SYSADMIN TO name;), itself or through the roles and users granted to
// it. Only they write SYSDB (other than the application's sequences), see the
// other accounts in "dbuser", archive, restore or reindex the service, add a
// database to it, drop a service and set the server parameters; others get
// 10066. Every service lists the privilege in SYSDB "sysprivilegdict": a new
// one from the start, an older one from its first login on. The admin API
// itself is not checked.
#define QORDB_ADMIN_PRIVILEGE "SYSADMIN"

// Creates a service on a server (the server's directory is made when missing)
// with SYSDB, its tables, the initial user (user id 1) and the defaults of the
// server parameters. Names: no '/', '\\', "..", control characters; at most
// 31 bytes.
QORDB_ADMIN int32_t qordb_admin_create_service(const char* server, const char* service,
                                               const char* user, const char* password);

// The file a service is (or would be) kept in, zero-terminated in *pathOut;
// the server's directory is made when missing. -20061 or 10039 for names
// that fail the name check.
QORDB_ADMIN int32_t qordb_admin_service_file(const char* server, const char* service,
                                             char** pathOut);

// Adds a database from its description image. dbId 0 takes the next free id
// (from 20); *dbIdOut (may be null) gets the id. versions: major, minor, sub,
// build for the SYSDB "tablespace" row (null: zeros); tablespaceRow 0 leaves
// that row out. Creates the SYSDB "tables"/"fields" catalogue rows.
QORDB_ADMIN int32_t qordb_admin_add_database(const char* server, const char* service,
                                             const char* name, int32_t dbId, const void* image,
                                             int32_t imageLen, const int32_t* versions,
                                             int32_t tablespaceRow, int32_t* dbIdOut);

// Sets the SQL type, length and precision of a field's catalogue row.
QORDB_ADMIN int32_t qordb_admin_set_sql_info(const char* server, const char* service, int32_t dbId,
                                             const char* table, const char* field, int32_t sqlType,
                                             int32_t length, int32_t precision);

// Adds a SYSDB user (type 0) or role (type 1): name and password upper-cased
// and scrambled, user id the next value of "SYSDB_DBUSER".
QORDB_ADMIN int32_t qordb_admin_add_user(const char* server, const char* service, const char* name,
                                         const char* password, int32_t enabled, int32_t type,
                                         int32_t* userIdOut);

// Inserts a record given as its image (exactly the table's data length).
QORDB_ADMIN int32_t qordb_admin_put_record(const char* server, const char* service, int32_t dbId,
                                           const char* table, const void* image, int32_t len);

// Inserts a record given as field texts: count names and values; fields not
// named stay zero. Numbers are decimal ("F"/"f" also with a fraction and an
// exponent); a "c" field takes the bytes of the text.
QORDB_ADMIN int32_t qordb_admin_put_record_text(const char* server, const char* service,
                                                int32_t dbId, const char* table,
                                                const char* const* names, const char* const* values,
                                                int32_t count);
// The same with each value given as bytes of a length (zero bytes included);
// valueLens null: every value is zero-terminated.
QORDB_ADMIN int32_t qordb_admin_put_record_values(const char* server, const char* service,
                                                  int32_t dbId, const char* table,
                                                  const char* const* names,
                                                  const char* const* values,
                                                  const int32_t* valueLens, int32_t count);

// Every record of a table in insertion order: *bufOut holds *lenOut bytes of
// records of *dataLenOut bytes each (null and 0 for an empty table).
QORDB_ADMIN int32_t qordb_admin_read_records(const char* server, const char* service, int32_t dbId,
                                             const char* table, void** bufOut, int32_t* lenOut,
                                             int32_t* dataLenOut);

// Server parameters: set any parameter's value directly; read the raw text
// _SetServerParam@12 last received for one (10059 when it received none).
QORDB_ADMIN int32_t qordb_admin_set_param(const char* server, const char* service, const char* name,
                                          const char* value);
QORDB_ADMIN int32_t qordb_admin_param_raw(const char* server, const char* service, const char* name,
                                          char** valueOut);

// The clock of _GetServerTime@8: mode 0 the host's, 1 fixed at seconds, 2
// the host's plus seconds.
QORDB_ADMIN int32_t qordb_admin_set_clock(int32_t mode, int64_t seconds);

// While on, _InitUserEx@8 logs in any block naming an existing server and
// service, without the "dbuser" check.
QORDB_ADMIN int32_t qordb_admin_accept_any_login(int32_t on);

// While on, sessions that log in or open a service afterwards wait for
// another session's write lock as a plain SQLite program does, with SQLite's
// own busy wait (up to the same busy time), and take no turns: the baseline
// that the writers' benchmark sets the engine's turns against.
QORDB_ADMIN int32_t qordb_admin_sqlite_busy_wait(int32_t on);

// On by default. While off, logins and the begins of write transactions do
// not look at the log's index for a checkpoint that stopped, nor run the
// checkpoint that such a look runs (damage in the live log that another
// process met is then not seen there): the baseline that the look's
// benchmark sets the look against.
QORDB_ADMIN int32_t qordb_admin_look_at_log_index(int32_t on);

// How the sessions of this process that slept waiting for a service's write
// lock woke, counted from the start of the process: handed the turn by a
// session that let go of the lock at the end of its run, by a commit that
// came before they slept, or once their pause ran out. 10050 for a null
// pointer.
QORDB_ADMIN int32_t qordb_admin_turn_wakes(int64_t* byRelease, int64_t* byChange,
                                           int64_t* afterPause);

// The next `count` calls of the export (by its name, "_FirstRec@20") return
// `code` and do nothing else; buffer outputs are cleared as on a real
// failure. Code 0 is refused (10050); count 0 removes the injection.
QORDB_ADMIN int32_t qordb_admin_inject(const char* exportName, int32_t code, int32_t count);

// A failing disk under the engine: the n-th read (op 0) or write (op 1) that
// the engine makes of a service file or its log from now on (counted from 1
// over every such file of the process: SQLite's through the engine's file
// layer, and the engine's own look at a file before it opens it) answers
// `code`, a SQLite result (SQLITE_IOERR_READ 266, SQLITE_FULL 13, the file
// system's answer to EIO SQLITE_IOERR_CORRUPTFS 8458 ...; the engine's own
// reads fail as with EIO), without reaching the file; the calls before and
// after it go through. n 0 removes the failure, answering 10002 when it was
// set and not met yet; other ops and a code of 0 are refused (10050).
QORDB_ADMIN int32_t qordb_admin_fail_file_io(int32_t op, int32_t n, int32_t code);

// The same from outside the process, for tests that run a program: the
// environment, read at the first call, may hold
//   QORDB_FAULT=<n>:<code>               the n-th call (from 1) of any export
//   QORDB_FAULT=<export name>:<n>:<code> the n-th call of that export
// and that call answers `code` (not 0) as qordb_admin_inject would. Counted
// are the calls of every export the library implements, except _FreePtr@4
// (a release that failed would only leak). With QORDB_FAULT_TRACE=<file>,
// every counted call appends a line to the file: "<call number> <export
// name>", followed by " fails <code>" for the injected one. A malformed
// QORDB_FAULT is reported on standard error and ignored. Neither variable
// is looked at when it is not set.

// The code text a connection received through _SetCode@12.
QORDB_ADMIN int32_t qordb_admin_connection_code(int32_t conn, char** codeOut);

// The name of the transaction a connection has open (empty when none).
QORDB_ADMIN int32_t qordb_admin_transaction_name(int32_t conn, char** nameOut);

// The statement text a connection last passed to _SqlOperation@12 (empty
// when none).
QORDB_ADMIN int32_t qordb_admin_last_sql(int32_t conn, char** textOut);

// A batch: the admin calls on this service that follow, up to
// qordb_admin_batch_end, run on one session inside one transaction (a failing
// call still undoes only itself); the end commits (commit != 0) or rolls back
// everything. One batch at a time (10023 while one is open).
QORDB_ADMIN int32_t qordb_admin_batch_begin(const char* server, const char* service);
QORDB_ADMIN int32_t qordb_admin_batch_end(int32_t commit);

// Many rows of one table that name the same fields in the same order (a
// fixture's rows), inside a batch: qordb_admin_row_layout resolves the table
// and the count names once into *layoutOut (10013 when one names no field of
// the table); qordb_admin_put_row then inserts a record from the values alone
// (lengths as for qordb_admin_put_record_values) with the same results.
// Layouts live until the batch ends (10060 outside one, and for a layout of
// another batch).
QORDB_ADMIN int32_t qordb_admin_row_layout(const char* server, const char* service, int32_t dbId,
                                           const char* table, const char* const* names,
                                           int32_t count, int32_t* layoutOut);
QORDB_ADMIN int32_t qordb_admin_put_row(int32_t layout, const char* const* values,
                                        const int32_t* valueLens);

// Number of library-owned buffers handed out and not yet released.
QORDB_ADMIN int32_t qordb_admin_outstanding_buffers(void);

// Back to defaults: no injections, host clock, the login check on, the
// engine's turns, the initial user from the environment.
QORDB_ADMIN int32_t qordb_admin_reset(void);

// The next `count` calls of an export with buffer outputs answer 0 and do
// nothing but set their outputs: the buffer output gets a library-owned copy
// of `byteLen` bytes of `bytes` (also for byteLen 0), its length output
// byteLen, a count output countValue. Honoured by "_GetServiceNames@16",
// "_GetAllBinaryDescriptor@16", "_CallExtFnc@24" and "_GetRecLocks@12";
// other exports 10038.
// Count 0 removes the injection.
QORDB_ADMIN int32_t qordb_admin_inject_outputs(const char* exportName, int32_t count,
                                               const void* bytes, int32_t byteLen,
                                               int32_t countValue);

// The initial user that _CreateDatabase@16 gives a new service (user id 1).
// Without one set here, the environment's QORDB_INITIAL_USER (default
// "ADMIN") and QORDB_INITIAL_PASSWORD; without a password configured the
// user gets a random one nobody knows, so no login is possible until users
// are added. A null user goes back to the environment.
QORDB_ADMIN int32_t qordb_admin_set_initial_user(const char* user, const char* password);

// The built-in extension package for tests. "echo" answers its input.
// "fail" answers the code in the first four bytes of its input (signed,
// little-endian) and, when more bytes follow, hands them out as the result
// buffer exactly as given (message, terminator, detail ...).
#define QORDB_TEST_PACKAGE "StandInTest"

// Number of connection handles made and not yet released with _FreeDbHandler@4.
QORDB_ADMIN int32_t qordb_admin_live_connections(void);

// Runs SQL text (statements separated by ';') on a service through the
// engine's own file layer, as the engine writes: pages keep their checksums.
// Lets tests change a service behind the exports (a trigger, a row made to
// disagree with its keys) without the change reading as a damaged file.
QORDB_ADMIN int32_t qordb_admin_run_sql(const char* server, const char* service, const char* sql);

// Checks a whole service: every page against its checksum, the structure and
// every index against its table, every record of every table against its
// dictionary and key columns. *reportOut gets the lines of what was checked
// and found (zero-terminated, released with qordbcli_FreePtr_4). 0 when
// sound (also for an intact file of the previous storage format, which the
// report says to convert), 10070 when damaged, 10011 when the file or its log
// could not be read, 10039 for no service. Where the service could not be
// read for another cause, the report ends with "  not checked: " and the
// cause instead of a verdict, and the code is the failure's: 10054 while a
// drop, restore or upgrade held the service past the busy time, 10057 for a
// lock file, log or index that could not be made or locked (a full disk, no
// free inode) and for an account with no log to join, 10016 when memory ran
// out (no report when memory ran out for the report as well).
QORDB_ADMIN int32_t qordb_admin_check_service(const char* server, const char* service,
                                              char** reportOut);

// Converts an intact service of the previous storage format (3) to this one
// (4): the converted file replaces <service>.qdb, the previous file stays as
// <service>.qdb.v3 (never listed as a service). *reportOut as for the check.
// 0 when converted or of this format already; 10070 for a damaged file (the
// finding on standard error, nothing changed), 10005 when the .v3 file
// exists, 10024 while the service is in use, 10039 for no service.
QORDB_ADMIN int32_t qordb_admin_upgrade_service(const char* server, const char* service,
                                                char** reportOut);

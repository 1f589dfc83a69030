// Connection handles and what the engine keeps per connection: its server,
// login, SQLite session, open databases, per-table key and position, and its
// named transaction.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "qordbcli/engine/HandedOut.h"
#include "qordbcli/engine/Image.h"
#include "qordbcli/engine/Records.h"
#include "qordbcli/engine/Sql.h"

namespace qordb {

// Where a connection stands in a table: on a record, before the start, or in
// the gap a deleted record left (the record's image and number are kept, so
// that next and previous continue from there).
struct Position {
    enum class At { None, On, Gap };
    static constexpr uint64_t kUnread = ~uint64_t{0};
    int32_t keyId = -1;
    int keyOrdinal = -1;
    At at = At::None;
    Row row;
    // Inside a transaction: the write generation of the session at which
    // `row` was read or written, so that the record is not read again while
    // nothing was written since.
    uint64_t generation = kUnread;
    // The rows the last list query handed out, by their unique keys' values.
    HandedOut handedOut;
};

struct OpenDatabase {
    int32_t dbId = 0;
    std::string name;
    std::string image;
    std::shared_ptr<const Dictionary> dict;
};

// The last statement of _SqlOperation@12: its text, its message and, for a
// SELECT, its result (the selected images and the names of the value fields).
struct SqlOutcome {
    std::string statement;
    std::string message;
    bool hasResult = false;
    int32_t dbId = 0;
    int32_t tableId = 0;
    std::string records;
    std::string names;
};

struct Connection {
    enum class State { Created, Attached, LoggedIn };

    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int32_t handle = 0;
    State state = State::Created;
    std::string server;
    std::string service;
    std::string servicePath;   // identifies the service across connections
    std::unique_ptr<Sql> sql;  // holds the service's lock (ServiceLock.h) while logged in

    std::string user;    // clear, as in the login block
    std::string secret;  // the password as stored (scrambled), for the login a drop makes
    int32_t userId = -1;
    std::string computerName;
    int32_t processId = 0;
    std::string code;  // _SetCode@12

    std::map<int32_t, OpenDatabase> open;
    std::map<std::pair<int32_t, int32_t>, Position> positions;
    std::shared_ptr<const Dictionary> sysdb;  // read by login and sequences
    // SYSDB "dbuser" as a session that is no administrator reads it.
    std::unique_ptr<TableStore> ownAccount;

    bool inTransaction = false;
    std::string transactionName;
    // Set when the storage ended the named transaction by itself (SQLite
    // rolled it back after an I/O error, a damaged page, no memory), or when
    // a call met damage (the engine then rolls it back): the code every call
    // that reads or writes answers until it is rolled back.
    int32_t aborted = 0;

    std::set<std::string> packages;  // open extension packages, upper-cased
    SqlOutcome lastSql;

    // The record layer of a table of a dictionary this connection holds.
    TableStore& Store(int32_t dbId, const TableDef& table);
    void DropSession();  // closes the SQLite session and everything bound to it

    // What a record call needs of a table of an open database: 10004 for a
    // database not open, 10012 for a table not in its dictionary.
    struct TableSlot {
        int32_t dbId;
        int32_t tableId;
        OpenDatabase* db;
        const TableDef* table;
        TableStore* store;
        Position* pos;
    };
    const TableSlot& OpenTable(int32_t dbId, int32_t tableId);

  private:
    std::map<const TableDef*, std::unique_ptr<TableStore>> stores_;
    // The tables reached so far. Open databases, their dictionaries, stores and
    // positions only go with the session, so the pointers hold until then; a
    // slot stays where it is while others are added. The hints, by table id,
    // reach most calls' slot without a search.
    std::deque<TableSlot> tables_;
    std::array<const TableSlot*, 16> hints_{};
};

// What a call needs of its handle: nothing but the handle; a server; a login
// for a call that reads or writes the service; a login for a call that uses
// only what the engine keeps for the connection (releases, results kept,
// and the transaction calls, which answer an aborted transaction
// themselves).
enum class Need { Handle, Server, Login, LoginOnly };

int32_t CreateConnection();
// The connection of a handle in the state a call needs: 10015 for an unknown
// handle or one attached to no server, 10014 for one without a login. A call
// that reads or writes answers the cause of an aborted transaction
// (TransactionAborted) and does nothing.
Connection& Use(int32_t handle, Need need);
// The code of the failure with which the storage ended the connection's
// named transaction (10070, 10016 or 10057), 0 while it holds or none is
// open. Noticed here, whether or not a call saw the failure.
int32_t TransactionAborted(Connection& c);
bool DestroyConnection(int32_t handle);
void ForEachConnection(const std::function<void(Connection&)>& visit);

// The SYSDB dictionary of a session (10070 when it is missing or damaged).
std::shared_ptr<const Dictionary> LoadSysDb(Sql& sql);
// A table and a field of a dictionary by name (10070 when missing).
const TableDef& NeedTable(const Dictionary& dict, std::string_view table);
const FieldDef& NeedField(const TableDef& table, std::string_view field);

}  // namespace qordb

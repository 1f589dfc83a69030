// The open databases of one connection, by upper-case name, with the
// connection's client-library handle. It opens databases on the service (the
// system database "SYSDB" first, then those its table "tablespace" lists),
// builds each one's DbDesc from the description image the library hands out,
// and is the connection's gateway for named transactions, server parameters,
// locks of several tables and the resolution of names of the form DB.TABLE.
//
// The dictionaries of all maps live in one process-wide cache keyed by
// connection handle and database name, so every DbDesc of one database on
// one connection shares one dictionary, also across copies of the map.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorUtils/QoVector.h"

class DbDescMap {
  public:
    static constexpr const char* kSysDbName = "SYSDB";
    static constexpr int32_t kSysDbId = 19;
    static constexpr int32_t kNoHandle = dberr::kNoConnection;

    DbDescMap() = default;
    DbDescMap(const DbDescMap& other) { *this = other; }
    // Every entry is replaced by a copy of the source's (the copies share the
    // source's dictionaries); the handle is copied.
    DbDescMap& operator=(const DbDescMap& other);
    ~DbDescMap() = default;

    // The handle given to DbDescs built from now on.
    void SetHandler(int32_t handle) { handle_ = handle; }
    int32_t GetHandler() const { return handle_; }

    // ---- Opening (true for success) ----
    // Opens "SYSDB" when missing, then every database "SYSDB" lists. A
    // database the library refuses is left out (damage, a failed read and
    // memory that ran out raise: OpenDb).
    // False when "SYSDB" cannot be opened or lists nothing. The argument is
    // not used.
    bool LoadAll(int32_t unused = 0);
    // Opens one database, with the id "SYSDB" lists for it (else the one given).
    bool Load(const std::string& name, int32_t dbId, uint8_t openFlag, bool quiet);
    // Reads the description of a database the library has open for this
    // connection, or opens it and reads it. A refused open raises DbDescError
    // with the library's code and the name, or answers false when quiet (a
    // database the service does not hold: 10017, 10003); damage in the
    // service (10070), a failure of the service (10057, a read that
    // failed) and memory that ran out (10016) raise always.
    bool OpenDb(const std::string& name, int32_t dbId, uint8_t openFlag, bool quiet);
    // False when the library has not opened the database for this connection
    // (10004); any other refusal raises DbDescError with its code and the name.
    bool ReadDescription(int32_t dbId, const std::string& name);
    // Builds the DbDesc of an image and registers it (replacing one of its
    // name). The dictionary in the cache is replaced only by an image that
    // was read completely; the database's version comes from "tablespace".
    bool BuildDesc(const char* image, int32_t length, const std::string& name, int32_t dbId);
    // Registers a copy under its dictionary's name, replacing an entry of that name.
    bool AddDbDesc(const DbDesc& desc);
    bool RemoveDbDesc(const std::string& name);
    void Clear() { databases_.clear(); }

    // ---- Lookups (names are upper-cased; unknown ones raise 2000) ----
    DbDesc& GetDbDescRef(const std::string& name);
    DbDesc* GetDbDescPtr(const std::string& name) { return &GetDbDescRef(name); }
    DbDesc GetDbDesc(const std::string& name) { return GetDbDescRef(name); }
    // By position in name order; 2000 without arguments when out of range.
    DbDesc& GetDbDescRefAt(int32_t position);
    DbDesc GetDbDescAt(int32_t position) { return GetDbDescRefAt(position); }
    int32_t GetCount() const { return static_cast<int32_t>(databases_.size()); }
    bool HasDbDesc(const std::string& name) const;

    // ---- Transactions and server parameters ----
    int32_t CallBeginTransaction(const std::string& name);
    int32_t CallEndTransaction(bool commit);
    // False when a transaction is already open and none is required; every
    // other failure raises DbDescError with the library's code.
    bool BeginTransaction(const std::string& name, bool required);
    void EndTransaction(bool commit);
    // "volumeid" is read from the extension package "ZkProcess" (function
    // "xd16") when the library lacks the server-parameter export.
    void GetServerParam(const std::string& name, std::string& value);
    void SetServerParam(const std::string& name, const std::string& value);

    // ---- Option sets of every table of every database ----
    void SetClearOnFailAll(int32_t code);
    void ResetClearOnFailAll(int32_t code);
    void SetClearOnFailAll(const OptionSet& codes);
    void ResetClearOnFailAll(const OptionSet& codes);
    void AssignClearOnFailAll(const OptionSet& codes);

    // ---- Names and locks ----
    // Appends the non-empty dot-separated parts, upper-cased.
    static void SplitName(const std::string& name, StrVector& parts);
    // The table's id in the first databases holding it (at most two are
    // counted in `matches`); -1 when none.
    int32_t FindTableInAll(const std::string& table, int32_t& matches, int32_t& dbId);
    // TABLE or DB.TABLE to ids; 2002 (unknown), 2042 (ambiguous), 2000
    // (unknown database), 2019 (malformed).
    void ResolveTable(const std::string& name, int32_t& dbId, int32_t& tableId);
    // TABLE, DB.TABLE, TABLE.FIELD or DB.TABLE.FIELD to ids, -1 for what is
    // not found; nothing raised.
    void ResolveName(const std::string& name, int32_t& dbId, int32_t& tableId, int32_t& fieldId);
    // The parts of a qualified name: one part is a table; three are database,
    // table and field; two are database and table when the first names an
    // open database, else table and field. Other counts leave the outputs.
    void SplitQualifiedName(const std::string& name, std::string& db, std::string& table,
                            std::string& field);
    // Locks the tables (name, mode text) in one call; a name that does not
    // resolve raises before anything is locked.
    void LockRecords(const std::vector<std::pair<std::string, std::string>>& tables);

  private:
    std::map<std::string, DbDesc> databases_;
    int32_t handle_ = kNoHandle;
};

/*
 * Implements DbDescMap by opening databases through the client library and turning their
 * description images into DbDescs kept by upper-case name. It also passes transactions, server
 * parameters, option sets and table locks to the library with the connection's handle. LoadAll and
 * Load open "SYSDB" before anything else, because other databases' ids and versions are read from
 * its "tablespace" table. OpenDb tries ReadDescription first and calls the open export only when
 * that answers false. ReadDescription hands the image to BuildDesc, which stores the parsed
 * dictionary in the process-wide cache and registers the DbDesc through AddDbDesc.
 */
#include "GenModules/QorCliStl/DbDescMap.h"

#include <cstdio>
#include <cstring>

#include "GenModules/QorCliStl/ClientUi.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecExtPackage.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

namespace {

constexpr int32_t kAlreadyOpen = dberr::kAlreadyOpen;
constexpr int32_t kTransactionActive = dberr::kTransactionActive;
constexpr int32_t kMoveBeforeFirst = 5;

// The dictionaries of every map of the process: by connection handle, then by
// upper-case database name. Entries are never removed, so a DbStruct keeps
// its address for the life of the process.
std::map<int32_t, std::map<std::string, DbStruct>>& DbStructCache() {
    // Built on the first call, so it exists whenever a map first needs it, whatever the order of
    // static initialization.
    static std::map<int32_t, std::map<std::string, DbStruct>> cache;
    return cache;
}

bool IsSysDb(const std::string& name) {
    // The comparison ignores case, so "sysdb" and "SysDb" both count.
    return EqualNoCase(name, DbDescMap::kSysDbName);
}

using dberr::Raise;

}  // namespace

DbDescMap& DbDescMap::operator=(const DbDescMap& other) {
    // Guards self-assignment so databases_ is not copied onto itself.
    if (this != &other) {
        databases_ = other.databases_;
        handle_ = other.handle_;
    }
    return *this;
}

// ---- Opening -------------------------------------------------------------------

bool DbDescMap::LoadAll(int32_t) {
    if (!HasDbDesc(kSysDbName) && !OpenDb(kSysDbName, kSysDbId, 0, true))
        return false;
    DbDesc sysDb = GetDbDesc(kSysDbName);
    RecTable spaces(sysDb, "TABLESPACE");
    // When FindList finds nothing, LoadAll answers false even though SYSDB itself is open.
    if (!spaces.FindList("", kMoveBeforeFirst))
        return false;
    while (spaces.NextStoredRow()) {
        // Names are upper-cased to match the keys of databases_. OpenDb's answer is ignored, so a
        // database refused quietly is left out and the loop goes on; only a code OpenDb always
        // raises ends it.
        std::string name = ToUpper(spaces.GetFld("name").GetString());
        int32_t dbId = spaces.GetFld("dbid").GetLong();
        OpenDb(name, dbId, 0, true);
    }
    return true;
}

bool DbDescMap::Load(const std::string& name, int32_t dbId, uint8_t openFlag, bool quiet) {
    std::string upper = ToUpper(name);
    if (!HasDbDesc(kSysDbName) && !OpenDb(kSysDbName, kSysDbId, 0, true))
        return false;
    // SYSDB's own id is not looked up; the dbId given is used.
    if (upper != kSysDbName) {
        DbDesc sysDb = GetDbDesc(kSysDbName);
        RecTable spaces(sysDb, "tablespace");
        if (spaces.FindList("", kMoveBeforeFirst)) {
            while (spaces.NextStoredRow()) {
                // When no row matches, the dbId argument is kept.
                if (ToUpper(spaces.GetFld("name").GetString()) == upper) {
                    dbId = spaces.GetFld("dbid").GetLong();
                    break;
                }
            }
        }
    }
    // OpenDb gets the name as given; BuildDesc upper-cases it for the cache key.
    return OpenDb(name, dbId, openFlag, quiet);
}

bool DbDescMap::OpenDb(const std::string& name, int32_t dbId, uint8_t openFlag, bool quiet) {
    // A database already open for this connection is read without calling the open export. Only a
    // false answer (10004) leads to the open call.
    if (ReadDescription(dbId, name))
        return true;
    int32_t r =
        Binder().Call<Export::OpenDbExA_16>(QOR_HERE, handle_, dbId, name.c_str(), openFlag);
    // After 0 or 10020 the description is read again, and that read's answer is OpenDb's answer.
    if (r == 0 || r == kAlreadyOpen)
        return ReadDescription(dbId, name);
    // Damage the library found in the service, a read of it that failed, or
    // memory that ran out ends the run, quiet or not, as it does wherever
    // else it is met: a database left out would only fail later as missing.
    if (quiet && r != dberr::kBadImage && r != dberr::kServerFailure && r != dberr::kNoMemory)
        return false;
    // Raise never returns, so no return follows it; the database name is the message argument.
    Raise(r, QOR_HERE, StrVector(name));
}

bool DbDescMap::ReadDescription(int32_t dbId, const std::string& name) {
    LibraryBlock image;
    int32_t length = 0;
    // length receives the image's byte count, which is passed on to BuildDesc.
    int32_t r =
        Binder().Call<Export::GetDbDescription_16>(QOR_HERE, handle_, dbId, image.Out(), &length);
    // A database this connection has not opened yet is opened by the caller
    // (OpenDb); any other refusal (a description that cannot be read, damage)
    // is raised with its code.
    if (r == dberr::kDatabaseClosed)
        return false;
    if (r != 0)
        Raise(r, QOR_HERE, StrVector(name));
    // The image is released on every path, also when building throws.
    bool built = BuildDesc(image.Data(), length, name, dbId);
    image.Release(QOR_HERE);
    return built;
}

bool DbDescMap::BuildDesc(const char* image, int32_t length, const std::string& name,
                          int32_t dbId) {
    std::string upper = ToUpper(name);
    bool sysDb = IsSysDb(name);
    DbDesc sqlSource;
    // Every database other than SYSDB needs SYSDB's DbDesc as its SQL source, so SYSDB must be
    // registered first. GetDbDesc raises 2000 when it is not.
    if (!sysDb)
        sqlSource = GetDbDesc("sysdb");

    // The image is read into a dictionary of its own first: the cached one,
    // which open DbDescs share, is replaced only by a complete read.
    DbStruct parsed;
    DbDesc desc;
    desc.SetConnHandle(handle_);
    desc.SetDictionary(&parsed);
    // A non-zero result returns false before the cache entry is created or changed.
    if (desc.OpenFromImage(image, length, name, dbId, sysDb ? nullptr : &sqlSource) != 0)
        return false;
    // operator[] creates the entry on first use. The DbStruct is assigned over in place, so
    // DbDescs already pointing at this entry see the new dictionary.
    DbStruct& cached = DbStructCache()[handle_][upper];
    cached = parsed;
    // desc is switched from the local dictionary, destroyed on return, to the cached one before
    // AddDbDesc copies it.
    desc.SetDictionary(&cached);

    try {
        // SYSDB reads its own "tablespace" table from desc; other databases read it from SYSDB.
        RecTable spaces(sysDb ? desc : sqlSource, "tablespace");
        spaces.GetFld("name").SetString(name);
        // The name as given is the key. A row that is found sets the four version parts; no row
        // leaves the version unset.
        if (spaces.FindRecByKey("name", kMoveBeforeFirst)) {
            desc.SetVersion(spaces.GetFld("vermajor").GetLong(),
                            spaces.GetFld("verminor").GetLong(), spaces.GetFld("versub").GetLong(),
                            spaces.GetFld("verbuild").GetLong());
        }
    } catch (const QorExceptBase& e) {
        // Damage the library found in the service ends the run here, before
        // anything is written to it; any other failure is reported and the
        // database opened without its version.
        if (e.GetErrCode() == dberr::kBadImage)
            throw;
        clientui::ReportDescriptionError(e);
    }
    return AddDbDesc(desc);
}

bool DbDescMap::AddDbDesc(const DbDesc& desc) {
    std::string key = desc.GetDbName();
    // emplace leaves an existing entry in place, so one of the same name is erased first.
    RemoveDbDesc(key);
    return databases_.emplace(key, desc).second;
}

bool DbDescMap::RemoveDbDesc(const std::string& name) {
    return databases_.erase(ToUpper(name)) > 0;
}

// ---- Lookups -------------------------------------------------------------------

DbDesc& DbDescMap::GetDbDescRef(const std::string& name) {
    std::string upper = ToUpper(name);
    auto it = databases_.find(upper);
    if (it == databases_.end())
        Raise(dberr::kNoTablespace, QOR_HERE, StrVector(upper));
    return it->second;
}

DbDesc& DbDescMap::GetDbDescRefAt(int32_t position) {
    if (position < 0 || position >= GetCount())
        Raise(dberr::kNoTablespace, QOR_HERE, StrVector());
    // Positions count in the map's name order; std::next walks from the start, so the cost grows
    // with the position.
    return std::next(databases_.begin(), position)->second;
}

bool DbDescMap::HasDbDesc(const std::string& name) const {
    return databases_.count(ToUpper(name)) > 0;
}

// ---- Transactions and server parameters ------------------------------------------

int32_t DbDescMap::CallBeginTransaction(const std::string& name) {
    // DbDesc::CallBeginTransaction is called on the class with the handle passed in, so it needs
    // no open database.
    return DbDesc::CallBeginTransaction(handle_, name, QOR_SITE);
}

int32_t DbDescMap::CallEndTransaction(bool commit) {
    return DbDesc::CallEndTransaction(handle_, commit, QOR_SITE);
}

bool DbDescMap::BeginTransaction(const std::string& name, bool required) {
    int32_t r = CallBeginTransaction(name);
    if (r == 0)
        return true;
    // With required set, an already active transaction (10023) raises like any other failure.
    if (r == kTransactionActive && !required)
        return false;
    Raise(r, QOR_HERE, StrVector());
}

void DbDescMap::EndTransaction(bool commit) {
    CheckResult(CallEndTransaction(commit), QOR_HERE);
}

void DbDescMap::GetServerParam(const std::string& name, std::string& value) {
    // The fallback is taken only for "volumeid" and only when the export is missing; every other
    // name goes through the export call below.
    if (name == "volumeid" && !Binder().Get<Export::GetServerParam_12>()) {
        RecExtPackage package(handle_, "ZkProcess");
        package.CallExtFnc("xd16", nullptr, 0, true);
        // The volume id is four bytes; a shorter answer is refused, not read past.
        if (package.GetResultLength() < 4)
            Raise(dberr::kBadPointer, QOR_HERE, StrVector("xd16"));
        const auto* b = reinterpret_cast<const unsigned char*>(package.GetResult());
        // The four bytes are read little-endian, so bytes 01 02 00 00 give 513. b[3] is widened to
        // unsigned before the 24-bit shift, because an int shift would overflow for bytes of 0x80
        // and up.
        uint32_t id = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        // Sixteen characters hold the at most ten digits of a uint32_t and the terminator.
        char text[16];
        snprintf(text, sizeof text, "%u", id);
        value = text;
        return;
    }
    LibraryBlock text;
    int32_t r = Binder().Call<Export::GetServerParam_12>(QOR_HERE, handle_, name.c_str(),
                                                         reinterpret_cast<char**>(text.Out()));
    CheckResult(r, QOR_HERE);
    // A null text from the library is read as an empty value.
    value = text.Data() ? text.Data() : "";
    text.Release(QOR_HERE);
}

void DbDescMap::SetServerParam(const std::string& name, const std::string& value) {
    int32_t r =
        Binder().Call<Export::SetServerParam_12>(QOR_HERE, handle_, name.c_str(), value.c_str());
    CheckResult(r, QOR_HERE, StrVector(name));
}

// ---- Option sets -----------------------------------------------------------------

void DbDescMap::SetClearOnFailAll(int32_t code) {
    // Only databases registered at the time of the call are changed.
    for (auto& [name, db] : databases_)
        db.SetClearOnFailAll(code);
}

void DbDescMap::ResetClearOnFailAll(int32_t code) {
    for (auto& [name, db] : databases_)
        db.ResetClearOnFailAll(code);
}

void DbDescMap::SetClearOnFailAll(const OptionSet& codes) {
    for (auto& [name, db] : databases_)
        db.AddOptionsAll(codes);
}

void DbDescMap::ResetClearOnFailAll(const OptionSet& codes) {
    for (auto& [name, db] : databases_)
        db.RemoveOptionsAll(codes);
}

void DbDescMap::AssignClearOnFailAll(const OptionSet& codes) {
    for (auto& [name, db] : databases_)
        db.SetOptionSetAll(codes);
}

// ---- Names and locks -------------------------------------------------------------

void DbDescMap::SplitName(const std::string& name, StrVector& parts) {
    size_t start = 0;
    // Empty parts from leading, trailing or doubled dots are skipped: "a..b." gives A and B. The
    // loop runs while start <= size, so the last part, which has no dot after it, is taken with
    // dot set to the end. An empty name gives no parts.
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        if (dot > start)
            parts.push_back(ToUpper(name.substr(start, dot - start)));
        start = dot + 1;
    }
}

int32_t DbDescMap::FindTableInAll(const std::string& table, int32_t& matches, int32_t& dbId) {
    int32_t result = -1;
    // The search stops at the second hit, so a caller that zeroes matches gets 0, 1 or 2. With two
    // hits, the id and dbId are those of the second database in name order.
    for (auto it = databases_.begin(); it != databases_.end() && matches < 2; ++it) {
        int32_t id = it->second.GetTableId(table);
        if (id != -1) {
            dbId = it->second.GetDbId();
            result = id;
            ++matches;
        }
    }
    return result;
}

void DbDescMap::ResolveTable(const std::string& name, int32_t& dbId, int32_t& tableId) {
    StrVector parts;
    SplitName(name, parts);
    if (parts.size() == 1) {
        int32_t matches = 0;
        tableId = FindTableInAll(name, matches, dbId);
        // Zero matches raise 2002 and two raise 2042; the argument is the upper-cased name in both
        // cases.
        if (matches == 0)
            Raise(dberr::kNoTable, QOR_HERE, StrVector(parts[0]));
        if (matches > 1)
            Raise(dberr::kAmbiguousTable, QOR_HERE, StrVector(parts[0]));
        return;
    }
    if (parts.size() == 2) {
        // The joined, upper-cased DB.TABLE is the argument of both errors below.
        std::string joined = parts[0] + "." + parts[1];
        auto it = databases_.find(parts[0]);
        if (it == databases_.end())
            Raise(dberr::kNoTablespace, QOR_HERE, StrVector(joined));
        tableId = it->second.GetTableId(parts[1]);
        if (tableId == -1)
            Raise(dberr::kNoTable, QOR_HERE, StrVector(joined));
        dbId = it->second.GetDbId();
        return;
    }
    // Zero parts (an empty name or only dots) and more than two parts raise 2019.
    Raise(dberr::kBadObjectName, QOR_HERE, StrVector(name));
}

void DbDescMap::ResolveName(const std::string& name, int32_t& dbId, int32_t& tableId,
                            int32_t& fieldId) {
    // All three outputs start at -1, so every return path leaves what is unresolved at -1.
    dbId = tableId = fieldId = -1;
    StrVector parts;
    SplitName(name, parts);
    int32_t matches = 0;
    if (parts.size() == 1) {
        tableId = FindTableInAll(parts[0], matches, dbId);
    } else if (parts.size() == 2) {
        auto it = databases_.find(parts[0]);
        // When the first part names a registered database, the name is read as DB.TABLE, and
        // tableId may still be -1 for an unknown table. Otherwise it is tried as TABLE.FIELD.
        if (it != databases_.end()) {
            tableId = it->second.GetTableId(parts[1]);
            dbId = it->second.GetDbId();
            return;
        }
        // matches is not checked, so a table held by two databases resolves to the second one in
        // name order.
        tableId = FindTableInAll(parts[0], matches, dbId);
        if (dbId == -1)
            return;
        for (auto& [key, db] : databases_) {
            // The database is found again by its id to ask for the field's id.
            if (db.GetDbId() == dbId) {
                fieldId = db.GetFieldId(parts[0], parts[1]);
                break;
            }
        }
    } else if (parts.size() == 3) {
        auto it = databases_.find(parts[0]);
        if (it == databases_.end())
            return;
        tableId = it->second.GetTableId(parts[1]);
        // dbId and fieldId are set only when the table is found in the named database.
        if (tableId != -1) {
            dbId = it->second.GetDbId();
            fieldId = it->second.GetFieldId(parts[1], parts[2]);
        }
    }
}

void DbDescMap::SplitQualifiedName(const std::string& name, std::string& db, std::string& table,
                                   std::string& field) {
    StrVector parts;
    SplitName(name, parts);
    if (parts.size() == 1) {
        // table gets the name as given here, while the other cases store upper-cased parts.
        table = name;
    } else if (parts.size() == 2) {
        // "SYSDB.TABLESPACE" gives database SYSDB and table TABLESPACE. "orders.id", with no
        // database ORDERS open, gives table ORDERS and field ID.
        if (HasDbDesc(parts[0])) {
            db = parts[0];
            table = parts[1];
        } else {
            table = parts[0];
            field = parts[1];
        }
    } else if (parts.size() == 3) {
        db = parts[0];
        table = parts[1];
        field = parts[2];
    }
}

void DbDescMap::LockRecords(const std::vector<std::pair<std::string, std::string>>& tables) {
    std::vector<TableLockEntry> entries;
    for (const auto& [table, mode] : tables) {
        TableLockEntry e{};
        int32_t dbId = -1;
        int32_t tableId = -1;
        ResolveTable(table, dbId, tableId);
        e.dbId = dbId;
        e.tableId = tableId;
        // Only the first character of the mode text is sent; an empty mode sends '\0'.
        e.mode = mode.empty() ? '\0' : mode[0];
        entries.push_back(e);
    }
    // The library gets the byte size of the array: three entries give 3 * sizeof(TableLockEntry).
    // An empty list sends 0 and a null pointer.
    int32_t bytes = static_cast<int32_t>(entries.size() * sizeof(TableLockEntry));
    int32_t r = Binder().Call<Export::LockRecords_12>(QOR_HERE, handle_, bytes,
                                                      entries.empty() ? nullptr : entries.data());
    CheckResult(r, QOR_HERE);
}

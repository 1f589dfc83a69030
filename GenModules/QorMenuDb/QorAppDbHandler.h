// QorAppDbHandler: the application registry kept in the database AppRight.
//
// It loads applications (table APPLICATION) and plug-ins (table PLUGINS) into
// the in-memory registry of QorAppHandler and writes inserts, updates and
// deletes to the tables first, then to memory. New ids come from the
// sequences "Appright_Application" and "Appright_Plugins".
//
// Opened on a database map it works on a copy of the map's AppRight
// description (record buffers of its own); attached to a description it
// works on the caller's, which must outlive it. Either way every table of
// that description stops clearing its record buffer on a failed key find.
//
// The check flag of the loads refuses applications whose registry entry is
// not approved (SYSOK): with the throw flag as QorExceptBaseArg 21 (short
// name, version), without it quietly. Database failures are DbDescError; a
// delete that began its transaction rolls it back before the error passes.
//
// AssignUnownedRows and DeleteApplicationCascade work on an AppRight
// description directly, in the transaction "APP_W". Single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorMenu/QorAppHandler.h"

class DbDescMap;

class QorAppDbHandler : public QorAppHandler {
  public:
    static constexpr const char* kDatabase = "AppRight";
    static constexpr const char* kApplicationSequence = "Appright_Application";
    static constexpr const char* kPluginSequence = "Appright_Plugins";

    // The registry's own operations stay reachable beside the writing ones.
    using QorAppHandler::DeleteApplication;
    using QorAppHandler::DeletePlugin;
    using QorAppHandler::UpdateApplication;
    using QorAppHandler::UpdatePlugin;

    QorAppDbHandler() = default;
    explicit QorAppDbHandler(DbDescMap& map) { Open(map); }
    explicit QorAppDbHandler(DbDesc& db) { Attach(db); }
    ~QorAppDbHandler() override;

    // Empties the registry; nothing is loaded afterwards.
    void Clear() override;

    // Works on the caller's description; true when it has both tables.
    virtual bool Attach(DbDesc& db);
    // Works on its own copy of the map's AppRight (DbDescError 2000 when the
    // map has none); true when it has both tables.
    virtual bool Open(DbDescMap& map);
    virtual DbDesc* GetDbDesc() const { return db_; }

    // ---- Loading: each empties the registry first ----
    // The application by id and its plug-ins; its short name, "" when it is
    // missing or refused.
    virtual std::string LoadApplicationById(int32_t id, bool check, bool throwFlag);
    // The application by short name and its plug-ins; its id, 0 when it is
    // missing or refused.
    virtual int32_t LoadApplication(const std::string& shortName, bool check, bool throwFlag);
    // Every application and every plug-in; a refused application ends the
    // load quietly (without plug-ins) or raises.
    virtual void LoadAll(bool check, bool throwFlag);

    // ---- Writing: the tables, then memory ----
    // Inserts the record under the next id of the sequence (its own id is
    // ignored) and registers the row as the database holds it.
    virtual const AppInfo* InsertApplication(const AppInfo& info);
    // Rewrites the row of the record's id (10002 when there is none), then memory.
    virtual const AppInfo* UpdateApplication(const AppInfo& info);
    // The row and its plug-ins' rows in the transaction "APP DEL" (joined
    // when one is open); true when the row was deleted.
    virtual bool DeleteApplication(int32_t id);
    // The rows of every registered application and plug-in, then Clear;
    // false (and no transaction) when nothing is registered.
    virtual bool DeleteAllApplications();
    virtual const PluginInfo* InsertPlugin(const PluginInfo& info);
    virtual const PluginInfo* UpdatePlugin(const PluginInfo& info);
    // The row in the transaction "PLG DEL"; true when it was deleted.
    virtual bool DeletePlugin(int32_t id);
    // The rows of the application's registered plug-ins (-1: every
    // registered plug-in) in "PLG DEL"; true when there were any and they
    // went. A failure in a transaction begun here is rolled back and
    // answered false; in a joined one it passes on, so the caller's
    // transaction does not commit half of its work.
    virtual bool DeletePluginsOf(int32_t appId);

    // ---- Reading rows into the registry (no Clear) ----
    virtual void ReadApplications(bool check, bool throwFlag);
    virtual std::string ReadApplication(int32_t id, bool check, bool throwFlag);
    virtual int32_t ReadApplicationByName(const std::string& shortName, bool check, bool throwFlag);
    // The plug-ins of the application (-1: all); 0.
    virtual int32_t ReadPlugins(int32_t appId);

  private:
    // Finds both tables on the description, or lets it go.
    void OpenTables();
    void ReleaseDb();
    // The current row of APPLICATION refused by the check flag (raises with the throw flag).
    bool Refused(const AppInfo& app, bool check, bool throwFlag) const;
    // Registers the found row of APPLICATION (refusal checked) and reads its plug-ins.
    const AppInfo* RegisterFound(bool check, bool throwFlag);

    DbDesc* db_ = nullptr;
    std::unique_ptr<DbDesc> owned_;
    RecTable applications_;
    RecTable plugins_;
};

// Gives every row of COMMANDNAMES, COMMANDS, ICONS, MODULENAMES, RIGHTS and
// USERLINK that belongs to no application (APP_ID 0) to the application, in
// the transaction "APP_W".
void AssignUnownedRows(int32_t appId, DbDesc& db);
// Deletes the application's rows from RIGHTS, unless keepMenu from
// COMMANDNAMES, COMMANDS, ICONS and MODULENAMES, unless keepUsers from
// USERLINK and PLUGINS, and the PARAMETERS rows of its deleted commands, in
// the transaction "APP_W". Keeping the menu but not the users is refused
// (QorExceptBaseArg 13).
void DeleteApplicationCascade(int32_t appId, DbDesc& db, bool keepMenu, bool keepUsers);

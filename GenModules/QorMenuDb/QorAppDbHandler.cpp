/*
 * Binds the in-memory registry to the APPLICATION and PLUGINS tables. Attach or Open must leave
 * the handler open before any load or write, because each of them goes through the two RecTables.
 * The Load methods clear memory and refill it from rows. The write methods change the row first,
 * in a joined TransactionScope when they delete, and only then mirror the change in memory through
 * the base class. The free functions at the end reassign or delete an application's rows in other
 * tables of the same database and leave the registry alone.
 */
#include "GenModules/QorMenuDb/QorAppDbHandler.h"

#include <set>
#include <vector>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/TransactionScope.h"
#include "GenModules/QorUtils/QorExcept.h"

namespace {

constexpr const char* kApplication = "APPLICATION";
constexpr const char* kPlugins = "PLUGINS";
// The order is major, minor, release, build; WriteVersion maps index i to Part(i) in the same
// order.
constexpr const char* kVersionFields[] = {"VER_MAJOR", "VER_MINOR", "VER_RELEASE", "VER_BUILD"};
constexpr int32_t kRefused = 21;       // "invalid version": an application not approved
constexpr int32_t kBadArguments = 13;  // "invalid parameter"

VerNumber ReadVersion(RecTable& table) {
    VerNumber version;
    version.Set(
        table.GetFld(kVersionFields[0]).GetUShort(), table.GetFld(kVersionFields[1]).GetUShort(),
        table.GetFld(kVersionFields[2]).GetUShort(), table.GetFld(kVersionFields[3]).GetUShort());
    return version;
}

void WriteVersion(RecTable& table, const VerNumber& version) {
    for (unsigned i = 0; i < 4; ++i)
        table.GetFld(kVersionFields[i]).SetShort(static_cast<int16_t>(version.Part(i)));
}

// Reads whatever row the record buffer holds. SYSOK approves only when the character is exactly 1.
AppInfo ReadApplicationRow(RecTable& table) {
    AppInfo app;
    app.APP_ID = table.GetFld("APP_ID").GetLong();
    app.APP_NAME = table.GetFld("APP_NAME").GetString();
    app.APP_SHORTNAME = table.GetFld("APP_SHORTNAME").GetString();
    app.Version = ReadVersion(table);
    // Without the field no application counts as approved.
    app.SYSOK = table.HasAlias("SYSOK", true) && table.GetFld("SYSOK").GetChar() == 1;
    return app;
}

void WriteApplicationRow(RecTable& table, const AppInfo& app) {
    table.GetFld("APP_ID").SetLong(app.APP_ID);
    table.GetFld("APP_NAME").SetString(app.APP_NAME);
    table.GetFld("APP_ShortName").SetString(app.APP_SHORTNAME);
    WriteVersion(table, app.Version);
    if (table.HasAlias("SYSOK", true))
        table.GetFld("SYSOK").SetChar(app.SYSOK ? 1 : 0);
}

PluginInfo ReadPluginRow(RecTable& table) {
    PluginInfo plugin;
    plugin.PLG_ID = table.GetFld("PLG_ID").GetLong();
    plugin.APP_ID = table.GetFld("APP_ID").GetLong();
    plugin.PLG_NAME = table.GetFld("PLG_NAME").GetString();
    plugin.PLG_SHORTNAME = table.GetFld("PLG_SHORTNAME").GetString();
    plugin.Version = ReadVersion(table);
    // Any nonzero character counts as loaded with the main program.
    plugin.PLG_LoadMain = table.GetFld("PLG_LoadMain").GetChar() != 0;
    return plugin;
}

void WritePluginRow(RecTable& table, const PluginInfo& plugin) {
    table.GetFld("PLG_ID").SetLong(plugin.PLG_ID);
    table.GetFld("APP_ID").SetLong(plugin.APP_ID);
    table.GetFld("PLG_NAME").SetString(plugin.PLG_NAME);
    table.GetFld("PLG_ShortName").SetString(plugin.PLG_SHORTNAME);
    WriteVersion(table, plugin.Version);
    table.GetFld("PLG_LoadMain").SetChar(plugin.PLG_LoadMain ? 1 : 0);
}

// Loads the row whose id field holds `id` into the record buffer, so that a
// rewrite keeps the columns the record does not carry; then writes the
// record and rewrites the row found by the table's unique key (10002 when
// the row does not exist).
template <class Record, class Write>
void RewriteRow(RecTable& table, const char* idField, int32_t id, const Record& record,
                Write write) {
    table.GetFld(idField).SetLong(id);
    // The find's result is not checked. The write below then fills the buffer whatever the find
    // left in it.
    table.FindRecByKey(idField);
    write(table, record);
    table.SetUniqueKey();
    table.ModRec(true);
}

// Deletes the row whose id field holds `id`, in a transaction of that name.
bool DeleteRow(DbDesc& db, RecTable& table, const char* idField, int32_t id, const char* name) {
    table.GetFld(idField).SetLong(id);
    table.SetKey(idField);
    // Joins a transaction already open on the connection rather than failing.
    TransactionScope transaction(db, name, QOR_HERE, {.join = true});
    bool deleted = table.DelRec(false);
    transaction.Commit();
    return deleted;
}

}  // namespace

// The qualified call runs this class's Clear, which also drops the loaded flag.
QorAppDbHandler::~QorAppDbHandler() {
    QorAppDbHandler::Clear();
}

// The tables stay open; only the records and the loaded flag go.
void QorAppDbHandler::Clear() {
    QorAppHandler::Clear();
    SetLoaded(false);
}

// The tables are reset first, then the description pointer and the owned copy.
void QorAppDbHandler::ReleaseDb() {
    applications_ = RecTable();
    plugins_ = RecTable();
    db_ = nullptr;
    owned_.reset();
    SetOpen(false);
}

// The caller's description is used as is, not copied, so it must outlive the attachment.
bool QorAppDbHandler::Attach(DbDesc& db) {
    ReleaseDb();
    db_ = &db;
    OpenTables();
    return IsOpen();
}

// Works on its own copy of the map's description, owned by owned_.
bool QorAppDbHandler::Open(DbDescMap& map) {
    ReleaseDb();
    owned_ = std::make_unique<DbDesc>(*map.GetDbDescPtr(kDatabase));
    db_ = owned_.get();
    OpenTables();
    return IsOpen();
}

void QorAppDbHandler::OpenTables() {
    // A failed key find leaves the record buffer as it was.
    db_->ResetClearOnFailAll(DbDesc::kOptionClearOnFail);
    // Both tables are required. With either one missing, the handler ends up released and IsOpen
    // is false.
    if (!db_->HasTable(kApplication) || !db_->HasTable(kPlugins)) {
        ReleaseDb();
        return;
    }
    applications_ = RecTable(*db_, kApplication);
    plugins_ = RecTable(*db_, kPlugins);
    // These sequences supply the ids that InsertApplication and InsertPlugin assign.
    applications_.SetNextIdName(kApplicationSequence);
    plugins_.SetNextIdName(kPluginSequence);
    SetOpen(true);
}

std::string QorAppDbHandler::LoadApplicationById(int32_t id, bool check, bool throwFlag) {
    Clear();
    std::string shortName = ReadApplication(id, check, throwFlag);
    SetLoaded(!shortName.empty());
    return shortName;
}

// 0 stands for both "no such row" and "refused without throwing".
int32_t QorAppDbHandler::LoadApplication(const std::string& shortName, bool check, bool throwFlag) {
    Clear();
    int32_t id = ReadApplicationByName(shortName, check, throwFlag);
    SetLoaded(id != 0);
    return id;
}

// The loaded flag is set even when no row was read or the reading stopped at a refused
// application.
void QorAppDbHandler::LoadAll(bool check, bool throwFlag) {
    Clear();
    ReadApplications(check, throwFlag);
    SetLoaded(true);
}

// With check off, or for an approved application, nothing is refused. Otherwise the result is
// error 21, whose arguments are the short name and the version text, or true when throwFlag is
// clear.
bool QorAppDbHandler::Refused(const AppInfo& app, bool check, bool throwFlag) const {
    if (app.SYSOK || !check)
        return false;
    if (throwFlag)
        throw QorExceptBaseArg(kRefused, QOR_HERE,
                               StrVector(app.APP_SHORTNAME) << app.Version.ToString(), nullptr);
    return true;
}

// Reads the row the caller's key find just loaded. AddApplication with the flag set raises 911 if
// the id is already in memory; the application's plug-ins follow.
const AppInfo* QorAppDbHandler::RegisterFound(bool check, bool throwFlag) {
    AppInfo app = ReadApplicationRow(applications_);
    if (Refused(app, check, throwFlag))
        return nullptr;
    const AppInfo* registered = AddApplication(app, true);
    ReadPlugins(registered->APP_ID);
    return registered;
}

void QorAppDbHandler::ReadApplications(bool check, bool throwFlag) {
    if (!applications_.FindList("", DbDesc::kBeforeFirst))
        return;
    while (applications_.NextStoredRow()) {
        AppInfo app = ReadApplicationRow(applications_);
        // A refused application ends the reading; no plug-in is read then.
        if (Refused(app, check, throwFlag))
            return;
        AddApplication(app, true);
    }
    // Loads every plug-in row, including plug-ins of applications that were not read.
    ReadPlugins(-1);
}

std::string QorAppDbHandler::ReadApplication(int32_t id, bool check, bool throwFlag) {
    applications_.GetFld("APP_ID").SetLong(id);
    if (!applications_.FindRecByKey("APP_ID"))
        return std::string();
    const AppInfo* app = RegisterFound(check, throwFlag);
    return app ? app->APP_SHORTNAME : std::string();
}

int32_t QorAppDbHandler::ReadApplicationByName(const std::string& shortName, bool check,
                                               bool throwFlag) {
    applications_.GetFld("APP_SHORTNAME").SetString(shortName);
    if (!applications_.FindRecByKey("APP_SHORTNAME"))
        return 0;
    const AppInfo* app = RegisterFound(check, throwFlag);
    return app ? app->APP_ID : 0;
}

// -1 selects every row; any other value selects the rows with that APP_ID. A plug-in id already in
// memory raises 914.
int32_t QorAppDbHandler::ReadPlugins(int32_t appId) {
    bool found;
    if (appId == -1) {
        found = plugins_.FindList("", DbDesc::kBeforeFirst);
    } else {
        plugins_.GetFld("APP_ID").SetLong(appId);
        found = plugins_.FindList("APP_ID", DbDesc::kBeforeFirst);
    }
    while (found && plugins_.NextStoredRow())
        AddPlugin(ReadPluginRow(plugins_), true);
    return 0;
}

const AppInfo* QorAppDbHandler::InsertApplication(const AppInfo& info) {
    AppInfo app = info;
    // The caller's APP_ID is replaced by the next sequence value.
    app.APP_ID = applications_.GetNextId();
    // Clearing first leaves the columns that WriteApplicationRow does not set empty.
    applications_.ClearRecord();
    WriteApplicationRow(applications_, app);
    applications_.NewRec();
    // Memory is filled from the buffer after the insert, so it matches the row. For example, SYSOK
    // comes back false when the table has no such column, whatever info said.
    return AddApplication(ReadApplicationRow(applications_), true);
}

const AppInfo* QorAppDbHandler::UpdateApplication(const AppInfo& info) {
    // The row is rewritten first, so a failing rewrite leaves memory unchanged. An id unknown in
    // memory raises 910 after the row has already been rewritten.
    RewriteRow(applications_, "APP_ID", info.APP_ID, info, WriteApplicationRow);
    return QorAppHandler::UpdateApplication(info, true);
}

bool QorAppDbHandler::DeleteApplication(int32_t id) {
    applications_.GetFld("APP_ID").SetLong(id);
    applications_.SetKey("APP_ID");
    TransactionScope transaction(*applications_.GetDbDescChecked(QOR_HERE), "APP DEL", QOR_HERE,
                                 {.join = true});
    bool deleted = applications_.DelRec(false);
    // DeletePluginsOf works from the plug-ins held in memory, so only those rows are removed.
    if (deleted)
        DeletePluginsOf(id);
    transaction.Commit();
    if (deleted)
        QorAppHandler::DeleteApplication(id, false);
    return deleted;
}

bool QorAppDbHandler::DeleteAllApplications() {
    if (IsEmpty())
        return false;
    applications_.SetKey("APP_ID");
    TransactionScope transaction(*applications_.GetDbDescChecked(QOR_HERE), "APP DEL", QOR_HERE,
                                 {.join = true});
    for (const auto& [id, app] : GetApplications()) {
        applications_.GetFld("APP_ID").SetLong(id);
        applications_.DelRec(false);
    }
    // -1 removes every plug-in held in memory, whichever application it belongs to.
    DeletePluginsOf(-1);
    transaction.Commit();
    // Clearing also drops the loaded flag.
    Clear();
    return true;
}

const PluginInfo* QorAppDbHandler::InsertPlugin(const PluginInfo& info) {
    PluginInfo plugin = info;
    // Like InsertApplication: a fresh id from the sequence, a cleared buffer, then memory filled
    // from the written row.
    plugin.PLG_ID = plugins_.GetNextId();
    plugins_.ClearRecord();
    WritePluginRow(plugins_, plugin);
    plugins_.NewRec();
    return AddPlugin(ReadPluginRow(plugins_), true);
}

const PluginInfo* QorAppDbHandler::UpdatePlugin(const PluginInfo& info) {
    RewriteRow(plugins_, "PLG_ID", info.PLG_ID, info, WritePluginRow);
    return QorAppHandler::UpdatePlugin(info, true);
}

bool QorAppDbHandler::DeletePlugin(int32_t id) {
    bool deleted =
        DeleteRow(*plugins_.GetDbDescChecked(QOR_HERE), plugins_, "PLG_ID", id, "PLG DEL");
    if (deleted)
        QorAppHandler::DeletePlugin(id, false);
    return deleted;
}

bool QorAppDbHandler::DeletePluginsOf(int32_t appId) {
    std::vector<int32_t> ids;
    if (appId == -1) {
        // Ids come from memory, not from the table.
        ids = PluginIds();
    } else {
        for (const auto& entry : GetPlugins(appId))
            ids.push_back(entry.first);
    }
    if (ids.empty())
        return false;
    plugins_.SetKey("PLG_ID");
    TransactionScope transaction(*plugins_.GetDbDescChecked(QOR_HERE), "PLG DEL", QOR_HERE,
                                 {.join = true});
    try {
        for (int32_t id : ids) {
            plugins_.GetFld("PLG_ID").SetLong(id);
            plugins_.DelRec(false);
        }
        transaction.Commit();
    } catch (const QorExceptBase&) {
        // Inside a caller's transaction the failure is the caller's to handle.
        if (!transaction.IsOpen())
            throw;
        transaction.Rollback();
        return false;
    }
    // Memory changes only after a successful commit; the rollback path returns false with memory
    // untouched.
    if (appId == -1)
        ClearPlugins();
    else
        RemovePluginsOf(appId);
    return true;
}

namespace {

// Deletes the application's rows of a table, collecting their command ids
// when asked.
void DeleteRowsOf(DbDesc& db, const char* name, int32_t appId, std::set<int32_t>* commands) {
    RecTable table(db, name);
    table.GetFld("APP_ID").SetLong(appId);
    table.SetKey("APP_ID");
    if (!table.FindList("APP_ID", DbDesc::kBeforeFirst))
        return;
    table.SetUniqueKey();
    while (table.NextStoredRow()) {
        if (commands)
            commands->insert(table.GetFld("CMD_ID").GetLong());
        table.DelRec(false);
    }
}

}  // namespace

void AssignUnownedRows(int32_t appId, DbDesc& db) {
    TransactionScope transaction(db, "APP_W", QOR_HERE, {.join = true});
    for (const char* name :
         {"COMMANDNAMES", "COMMANDS", "ICONS", "MODULENAMES", "RIGHTS", "USERLINK"}) {
        RecTable table(db, name);
        if (!table.FindList("", DbDesc::kBeforeFirst))
            continue;
        table.SetUniqueKey();
        // USERLINK rows are deleted and inserted again with the new id rather than modified in
        // place.
        const bool reinsert = std::string(name) == "USERLINK";
        while (table.NextStoredRow()) {
            // Only rows whose APP_ID is 0 are reassigned.
            if (table.GetFld("APP_ID").GetLong() != 0)
                continue;
            if (reinsert) {
                table.DelRec(false);
                table.GetFld("APP_ID").SetLong(appId);
                table.NewRec();
            } else {
                table.GetFld("APP_ID").SetLong(appId);
                table.ModRec(false);
            }
        }
    }
    transaction.Commit();
}

void DeleteApplicationCascade(int32_t appId, DbDesc& db, bool keepMenu, bool keepUsers) {
    RecTable parameters(db, "PARAMETERS");
    // Keeping the menu while dropping users is refused with error 13 before any row changes.
    if (keepMenu && !keepUsers)
        throw QorExceptBaseArg(kBadArguments, QOR_HERE, StrVector(), nullptr);
    TransactionScope transaction(db, "APP_W", QOR_HERE, {.join = true});
    std::set<int32_t> commands;
    // RIGHTS rows are deleted in every combination of the flags; with both flags set nothing else
    // is.
    DeleteRowsOf(db, "RIGHTS", appId, nullptr);
    if (!keepMenu) {
        DeleteRowsOf(db, "COMMANDNAMES", appId, nullptr);
        DeleteRowsOf(db, "COMMANDS", appId, &commands);
        DeleteRowsOf(db, "ICONS", appId, nullptr);
        DeleteRowsOf(db, "MODULENAMES", appId, nullptr);
    }
    if (!keepUsers) {
        DeleteRowsOf(db, "USERLINK", appId, nullptr);
        DeleteRowsOf(db, "PLUGINS", appId, nullptr);
    }
    // Scans all of PARAMETERS for the CMD_IDs collected from COMMANDS. When the menu is kept the
    // set is empty and no parameter row goes.
    if (parameters.FindList("", DbDesc::kBeforeFirst)) {
        parameters.SetUniqueKey();
        while (parameters.NextStoredRow())
            if (commands.count(parameters.GetFld("CMD_ID").GetLong()))
                parameters.DelRec(false);
    }
    transaction.Commit();
}

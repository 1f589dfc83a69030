/*
 * Reads and checks database versions through a stored DbDescMap, and records raised versions of
 * one application and its plug-ins for later writing to the registry. Open or Attach must come
 * first, since they set handler_, map_ and appId_, which the other methods read.
 * SetApplicationVersion should precede SetPluginVersion, because the main-program check compares
 * against newAppVersion_. WriteVersions writes only what the Set calls recorded, through handler_
 * cast to QorAppDbHandler.
 */
#include "GenModules/apputils/VerUpd.h"

#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorCliStl/TransactionScope.h"
#include "GenModules/QorMenuDb/QorAppDbHandler.h"
#include "GenModules/QorUtils/QorUtils.h"

// Here, where the handler's type is complete.
VerUpd::~VerUpd() {
    // Close deletes the owned handler; an attached one is only forgotten.
    Close();
}

void VerUpd::Close() {
    handler_ = nullptr;
    owned_.reset();
}

bool VerUpd::Open(DbDescMap& map, const std::string& shortName) {
    Close();
    auto handler = std::make_unique<QorAppDbHandler>();
    QorAppDbHandler& registry = *handler;
    // handler_ is taken before the move; moving the unique_ptr leaves the object where it is, so
    // the pointer stays valid.
    handler_ = handler.get();
    owned_ = std::move(handler);
    map_ = map;
    opened_ = registry.Open(map_);
    // The application is looked up even when opening the registry failed. Its id is stored
    // whatever LoadApplication returns, and SetApplicationVersion treats 0 as no application.
    appId_ = registry.LoadApplication(shortName, false, false);
    return opened_;
}

bool VerUpd::Attach(DbDescMap& map, QorAppHandler& handler) {
    // A refused handler leaves every field as it was, including an owned handler from an earlier
    // Open, and the earlier opened state is returned.
    if (!handler.IsOpen() || handler.GetApplicationCount() != 1)
        return opened_;
    Close();
    // With exactly one application loaded, the first key of its map is that application's id.
    appId_ = handler.GetApplications().begin()->first;
    opened_ = true;
    map_ = map;
    handler_ = &handler;
    return opened_;
}

bool VerUpd::GetDatabaseVersion(const std::string& name, VerNumber& version) {
    if (!map_.HasDbDesc(name))
        return true;
    int32_t parts[4];
    map_.GetDbDescRef(name).GetVersion(parts[0], parts[1], parts[2], parts[3]);
    // Each part is cast to 16 bits, keeping only its low bits, so 70000 becomes 4464.
    version.Set(static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]),
                static_cast<uint16_t>(parts[2]), static_cast<uint16_t>(parts[3]));
    return true;
}

bool VerUpd::CheckDatabase(const std::string& name, const std::string& tables,
                           const VerNumber& expected) {
    if (!map_.HasDbDesc(name))
        return true;
    VerNumber version;
    GetDatabaseVersion(name, version);
    bool result = true;
    // A default VerNumber as expected skips the version comparison, leaving only the tables to
    // decide.
    if (!(expected == VerNumber()))
        result = expected == version;
    StrVector pieces;
    qorutils::Split(tables, pieces, ',');
    DbDesc& db = map_.GetDbDescRef(name);
    // Tables are checked in list order, with names as Split leaves them, and the loop stops at the
    // first failure.
    for (size_t i = 0; result && i < pieces.size(); ++i)
        result = CheckVersionTable(db, pieces[i], version);
    return result;
}

bool VerUpd::CheckVersionTable(DbDesc& db, const std::string& table,
                               const VerNumber& version) const {
    if (!db.HasTable(table))
        return true;
    RecTable versions(db, table);
    // A version table that exists but has no first record fails; one without a VER field passes.
    if (!versions.Move(DbDesc::kFirst))
        return false;
    if (!versions.HasAlias("VER", true))
        return true;
    return VerNumber(versions.GetFld("VER").GetString()) == version;
}

bool VerUpd::SetApplicationVersion(const VerNumber& version) {
    if (appId_ == 0)
        return false;
    // Stored before the comparison, so even a refused lower version becomes the reference for
    // SetPluginVersion.
    newAppVersion_ = version;
    const AppInfo* app = handler_->FindApplication(appId_, true);
    if (app->Version == version)
        return true;
    // Equality was handled above, so reaching this means the registered version is strictly
    // higher.
    if (app->Version >= version)
        return false;
    appChanged_ = true;
    return true;
}

bool VerUpd::IsApplicationApproved() const {
    const AppInfo* app = appId_ && handler_ ? handler_->FindApplication(appId_, false) : nullptr;
    return app && app->SYSOK;
}

bool VerUpd::SetPluginVersion(const std::string& shortName, const VerNumber& version) {
    const PluginInfo* plugin =
        handler_ ? handler_->FindPluginByName(appId_, shortName, false) : nullptr;
    if (!plugin)
        return false;
    // A plug-in loaded with the main program follows its major and minor version.
    if (plugin->PLG_LoadMain && !version.EqualParts(newAppVersion_, 2))
        return false;
    if (plugin->Version == version)
        return true;
    if (plugin->Version > version)
        return false;
    // emplace keeps the first version recorded for a plug-in id. A later, higher version for the
    // same id still returns true but is not stored.
    newPluginVersions_.emplace(plugin->PLG_ID, version);
    return true;
}

bool VerUpd::IsPluginVersionAtLeast(const std::string& shortName, const VerNumber& version) const {
    const PluginInfo* plugin =
        handler_ ? handler_->FindPluginByName(appId_, shortName, false) : nullptr;
    return plugin && plugin->Version >= version;
}

bool VerUpd::WriteVersions() {
    if (!appChanged_ && newPluginVersions_.empty())
        return true;
    // An attached handler of another type gives false here even when changes are recorded.
    auto* registry = dynamic_cast<QorAppDbHandler*>(handler_);
    if (!registry)
        return false;
    // The application record is copied and the copy changed before UpdateApplication; each plug-in
    // below is handled the same way.
    AppInfo app = *registry->FindApplication(appId_, true);
    TransactionScope transaction(map_, kTransaction, QOR_HERE, {.join = true});
    if (appChanged_) {
        app.Version = newAppVersion_;
        registry->UpdateApplication(app);
    }
    for (const auto& [id, version] : newPluginVersions_) {
        PluginInfo plugin = *registry->FindPlugin(id, true);
        plugin.Version = version;
        registry->UpdatePlugin(plugin);
    }
    // Commit follows all updates, so the application and plug-in changes are made in one
    // transaction.
    transaction.Commit();
    return true;
}

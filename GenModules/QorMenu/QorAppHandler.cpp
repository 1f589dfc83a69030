/*
 * Keeps the in-memory registry's four containers in step. apps_ and plugins_ own the records by
 * id, while appsByName_ and pluginsByApp_ hold raw pointers into them. Adds go through Register,
 * which inserts the owned copy first and undoes it if indexing throws. Updates and deletes take a
 * record out of its index before changing or freeing it, then index it again. A failed find, add
 * or update goes through Refuse, which throws QorExceptMenu or yields null according to the
 * caller's flag.
 */
#include "GenModules/QorMenu/QorAppHandler.h"

#include "GenModules/QorMenu/QorExceptMenu.h"

namespace {

// Any mode other than kListName or kListShortName, kListBoth included, gives the combined form:
// name "Accounting" with short name "ACC" gives "Accounting (ACC)".
std::string ListText(const std::string& name, const std::string& shortName, int32_t mode) {
    if (mode == QorAppHandler::kListName)
        return name;
    if (mode == QorAppHandler::kListShortName)
        return shortName;
    return name + " (" + shortName + ")";
}

// A failed find, add or update: raises the code with its one argument when
// asked to, else the null answer.
std::nullptr_t Refuse(bool throwFlag, int32_t code, const ExceptLocation& where,
                      const StrVector& arg) {
    // Returning std::nullptr_t lets both the application and the plug-in operations return this
    // call directly, whatever their pointer type.
    if (throwFlag)
        throw QorExceptMenu(code, where, arg, nullptr);
    return nullptr;
}

// Registers a copy of the record under its id, then in a second index; when
// the second index cannot take it, the record goes again.
template <class Record, class AddToIndex>
const Record* Register(std::map<int32_t, std::unique_ptr<Record>>& byId, int32_t id,
                       const Record& info, AddToIndex addToIndex) {
    // Callers have checked that the id is free, so emplace inserts. The index is given the owned
    // copy, never the caller's record.
    auto it = byId.emplace(id, std::make_unique<Record>(info)).first;
    // If indexing throws, the copy is erased again, so byId never holds a record that its second
    // index lacks.
    try {
        addToIndex(it->second.get());
    } catch (...) {
        byId.erase(it);
        throw;
    }
    return it->second.get();
}

}  // namespace

// The qualified call runs this class's Clear, which frees plug-ins before applications.
QorAppHandler::~QorAppHandler() {
    QorAppHandler::Clear();
}

bool QorAppHandler::ListApplications(TextList& out, int32_t mode) const {
    out.clear();
    // apps_ is ordered by id, so the listing comes out in id order; out was cleared, so no stale
    // entry survives.
    for (const auto& [id, app] : apps_)
        out[id] = ListText(app->APP_NAME, app->APP_SHORTNAME, mode);
    return !out.empty();
}

const AppInfo* QorAppHandler::FindApplicationByName(const std::string& shortName,
                                                    bool throwFlag) const {
    auto it = appsByName_.find(shortName);
    if (it != appsByName_.end())
        return it->second;
    return Refuse(throwFlag, QorExceptMenu::kAppNotFound, QOR_HERE, StrVector(shortName));
}

const AppInfo* QorAppHandler::FindApplication(int32_t id, bool throwFlag) const {
    auto it = apps_.find(id);
    if (it != apps_.end())
        return it->second.get();
    return Refuse(throwFlag, QorExceptMenu::kAppNotFound, QOR_HERE, StrVector(id));
}

std::vector<int32_t> QorAppHandler::PluginIds() const {
    std::vector<int32_t> ids;
    for (const auto& entry : plugins_)
        ids.push_back(entry.first);
    return ids;
}

std::vector<const PluginInfo*> QorAppHandler::PluginsOf(int32_t appId) const {
    std::vector<const PluginInfo*> list;
    // equal_range on a multimap yields equal keys in insertion order. An updated plug-in is
    // emplaced again and so moves to the end of its application's run.
    auto [first, last] = pluginsByApp_.equal_range(appId);
    for (auto it = first; it != last; ++it)
        list.push_back(it->second);
    return list;
}

bool QorAppHandler::GetPlugins(PluginList& out, int32_t appId) const {
    out.clear();
    for (const PluginInfo* plugin : PluginsOf(appId))
        out.emplace(plugin->PLG_ID, *plugin);
    return !out.empty();
}

bool QorAppHandler::GetPluginsByName(PluginNameList& out, int32_t appId) const {
    out.clear();
    for (const PluginInfo* plugin : PluginsOf(appId))
        out.emplace(plugin->PLG_SHORTNAME, *plugin);
    return !out.empty();
}

bool QorAppHandler::ListPlugins(TextList& out, int32_t appId, int32_t mode) const {
    out.clear();
    for (const PluginInfo* plugin : PluginsOf(appId))
        out[plugin->PLG_ID] = ListText(plugin->PLG_NAME, plugin->PLG_SHORTNAME, mode);
    return !out.empty();
}

const PluginInfo* QorAppHandler::FindPluginByName(int32_t appId, const std::string& shortName,
                                                  bool throwFlag) const {
    for (const PluginInfo* plugin : PluginsOf(appId))
        if (plugin->PLG_SHORTNAME == shortName)
            return plugin;
    return Refuse(throwFlag, QorExceptMenu::kPluginNotFound, QOR_HERE, StrVector(shortName));
}

const PluginInfo* QorAppHandler::FindPlugin(int32_t id, bool throwFlag) const {
    auto it = plugins_.find(id);
    if (it != plugins_.end())
        return it->second.get();
    return Refuse(throwFlag, QorExceptMenu::kPluginNotFound, QOR_HERE, StrVector(id));
}

void QorAppHandler::Clear() {
    // Plug-ins go first and the name index goes before apps_, so no index entry outlives the
    // record it points to.
    ClearPlugins();
    appsByName_.clear();
    apps_.clear();
}

void QorAppHandler::RemovePluginsOf(int32_t appId) {
    auto [first, last] = pluginsByApp_.equal_range(appId);
    // Each record is freed through plugins_ while the index range is still intact. The range
    // itself is erased after the loop, so the loop's iterators stay valid.
    for (auto it = first; it != last; ++it)
        plugins_.erase(it->second->PLG_ID);
    pluginsByApp_.erase(first, last);
}

void QorAppHandler::ClearPlugins() {
    pluginsByApp_.clear();
    plugins_.clear();
}

const AppInfo* QorAppHandler::AddApplication(const AppInfo& info, bool throwFlag) {
    // Only the id decides a clash. A short name that is already taken is no error: emplace leaves
    // the existing name entry in place.
    if (apps_.count(info.APP_ID)) {
        return Refuse(throwFlag, QorExceptMenu::kAppExists, QOR_HERE,
                      StrVector(info.APP_SHORTNAME));
    }
    return Register(apps_, info.APP_ID, info,
                    [&](AppInfo* app) { appsByName_.emplace(app->APP_SHORTNAME, app); });
}

const AppInfo* QorAppHandler::UpdateApplication(const AppInfo& info, bool throwFlag) {
    auto it = apps_.find(info.APP_ID);
    if (it == apps_.end()) {
        return Refuse(throwFlag, QorExceptMenu::kAppNotFound, QOR_HERE,
                      StrVector(info.APP_SHORTNAME));
    }
    AppInfo* app = it->second.get();
    // The old name is saved before the overwrite so that it can be handed on. Example:
    // applications 1 and 2 are both "ACC" with the entry on 1. Updating 1 to "FIN" removes ACC→1,
    // adds FIN→1 if that name is free, and IndexName then points ACC at 2.
    std::string oldName = app->APP_SHORTNAME;
    UnindexName(app);
    *app = info;
    // emplace does nothing when another application already holds the new name.
    appsByName_.emplace(app->APP_SHORTNAME, app);
    IndexName(oldName);
    return app;
}

void QorAppHandler::DeleteApplication(int32_t id, bool throwFlag) {
    auto it = apps_.find(id);
    if (it == apps_.end()) {
        if (throwFlag)
            throw QorExceptMenu(QorExceptMenu::kAppNotFound, QOR_HERE, StrVector(id), nullptr);
        return;
    }
    // The record is moved out so that it stays alive for UnindexName after apps_ drops it.
    // IndexName then scans apps_ without it and hands the name to the lowest remaining id that
    // shares it.
    std::unique_ptr<AppInfo> app = std::move(it->second);
    apps_.erase(it);
    UnindexName(app.get());
    IndexName(app->APP_SHORTNAME);
    RemovePluginsOf(id);
}

const PluginInfo* QorAppHandler::AddPlugin(const PluginInfo& info, bool throwFlag) {
    // As for applications, only a taken id is refused. The plug-in is indexed under its APP_ID
    // whether or not that application exists.
    if (plugins_.count(info.PLG_ID)) {
        return Refuse(throwFlag, QorExceptMenu::kPluginExists, QOR_HERE,
                      StrVector(info.PLG_SHORTNAME));
    }
    return Register(plugins_, info.PLG_ID, info,
                    [&](PluginInfo* plugin) { pluginsByApp_.emplace(plugin->APP_ID, plugin); });
}

const PluginInfo* QorAppHandler::UpdatePlugin(const PluginInfo& info, bool throwFlag) {
    auto it = plugins_.find(info.PLG_ID);
    if (it == plugins_.end()) {
        return Refuse(throwFlag, QorExceptMenu::kPluginNotFound, QOR_HERE,
                      StrVector(info.PLG_SHORTNAME));
    }
    PluginInfo* plugin = it->second.get();
    // Unindexing must come before the copy because it searches under the old APP_ID, which the
    // assignment may change.
    UnindexPlugin(plugin);
    *plugin = info;
    pluginsByApp_.emplace(plugin->APP_ID, plugin);
    return plugin;
}

void QorAppHandler::DeletePlugin(int32_t id, bool /*throwFlag*/) {
    auto it = plugins_.find(id);
    if (it == plugins_.end())
        return;
    // Unindex first: UnindexPlugin reads the record's APP_ID, and the erase frees the record.
    UnindexPlugin(it->second.get());
    plugins_.erase(it);
}

void QorAppHandler::UnindexName(const AppInfo* app) {
    auto it = appsByName_.find(app->APP_SHORTNAME);
    // The pointer check keeps an entry owned by another application with the same short name.
    if (it != appsByName_.end() && it->second == app)
        appsByName_.erase(it);
}

void QorAppHandler::IndexName(const std::string& shortName) {
    if (appsByName_.count(shortName))
        return;
    // apps_ runs in id order, so the lowest id with the name gets the entry. Nothing happens when
    // no application has the name.
    for (const auto& [id, app] : apps_)
        if (app->APP_SHORTNAME == shortName) {
            appsByName_.emplace(shortName, app.get());
            return;
        }
}

void QorAppHandler::UnindexPlugin(const PluginInfo* plugin) {
    auto [first, last] = pluginsByApp_.equal_range(plugin->APP_ID);
    // Compares pointers, not ids, and removes only the one matching entry.
    for (auto it = first; it != last; ++it)
        if (it->second == plugin) {
            pluginsByApp_.erase(it);
            return;
        }
}

// The application registry in memory: which applications of the product are
// installed (AppInfo) and which plug-ins belong to each (PluginInfo), with
// their versions.
//
// QorAppHandler owns one record per application and per plug-in and indexes
// them: applications by id and by short name (exact text), plug-ins by id and
// by application (plug-ins of one application in the order they were added).
// When two applications share a short name, the name index holds one of
// them; the others are found by id.
//
// The find, add, update and delete operations take a trailing throw flag:
// set, a failure raises QorExceptMenu (910/911 applications, 913/914
// plug-ins) with the short name or the id as its argument; clear, the
// operation answers null or does nothing. Pointers handed out stay valid
// until their record is removed or the registry cleared; records change only
// through the update operations, which keep the indexes right.
//
// It has no storage of its own: QorAppDbHandler fills it from the database.
// Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GenModules/QorUtils/QorVersionControl.h"

// One registered application.
struct AppInfo {
    int32_t APP_ID = -1;
    std::string APP_NAME;
    std::string APP_SHORTNAME;  // the name programs ask for (their "-app" option)
    VerNumber Version;
    bool SYSOK = false;  // the registry entry is approved
};

// One registered plug-in of an application.
struct PluginInfo {
    int32_t PLG_ID = -1;
    int32_t APP_ID = -1;
    std::string PLG_NAME;
    std::string PLG_SHORTNAME;
    VerNumber Version;
    bool PLG_LoadMain = false;  // loaded together with the main program
};

class QorAppHandler {
  public:
    using AppIndex = std::map<int32_t, std::unique_ptr<AppInfo>>;
    // Id -> text of a listing.
    using TextList = std::map<int32_t, std::string>;
    using PluginList = std::map<int32_t, PluginInfo>;
    using PluginNameList = std::map<std::string, PluginInfo>;

    // Listing modes: the full name, the short name, or "full (short)".
    static constexpr int32_t kListName = 0;
    static constexpr int32_t kListShortName = 1;
    static constexpr int32_t kListBoth = 2;

    QorAppHandler() = default;
    QorAppHandler(const QorAppHandler&) = delete;
    QorAppHandler& operator=(const QorAppHandler&) = delete;
    virtual ~QorAppHandler();

    virtual bool IsOpen() const { return open_; }
    virtual bool IsLoaded() const { return loaded_; }

    // ---- Applications ----
    virtual const AppIndex& GetApplications() const { return apps_; }
    // One entry per application, by id; true when the list is not empty.
    virtual bool ListApplications(TextList& out, int32_t mode) const;
    virtual TextList ListApplications(int32_t mode) const {
        TextList out;
        ListApplications(out, mode);
        return out;
    }
    virtual const AppInfo* FindApplicationByName(const std::string& shortName,
                                                 bool throwFlag) const;
    virtual const AppInfo* FindApplication(int32_t id, bool throwFlag) const;
    virtual bool IsEmpty() const { return apps_.empty(); }
    virtual int32_t GetApplicationCount() const { return static_cast<int32_t>(apps_.size()); }

    // ---- Plug-ins of an application ----
    // Copies of the application's plug-ins by id; true when there are any.
    virtual bool GetPlugins(PluginList& out, int32_t appId) const;
    virtual PluginList GetPlugins(int32_t appId) const {
        PluginList out;
        GetPlugins(out, appId);
        return out;
    }
    // By short name; of two plug-ins with one short name the first added is kept.
    virtual bool GetPluginsByName(PluginNameList& out, int32_t appId) const;
    virtual PluginNameList GetPluginsByName(int32_t appId) const {
        PluginNameList out;
        GetPluginsByName(out, appId);
        return out;
    }
    virtual bool ListPlugins(TextList& out, int32_t appId, int32_t mode) const;
    virtual TextList ListPlugins(int32_t appId, int32_t mode) const {
        TextList out;
        ListPlugins(out, appId, mode);
        return out;
    }
    // The first plug-in of the application (in the order added) with this short name.
    virtual const PluginInfo* FindPluginByName(int32_t appId, const std::string& shortName,
                                               bool throwFlag) const;
    virtual const PluginInfo* FindPlugin(int32_t id, bool throwFlag) const;
    virtual bool HasNoPlugins() const { return plugins_.empty(); }
    virtual bool HasPlugin(int32_t id) const { return plugins_.count(id) != 0; }
    virtual int32_t GetPluginCount() const { return static_cast<int32_t>(plugins_.size()); }

    // ---- Changes ----
    // Every plug-in, then every application.
    virtual void Clear();
    virtual void RemovePluginsOf(int32_t appId);
    virtual void ClearPlugins();
    // A copy of the record under its id and (when free) its short name;
    // null or 911 when the id is taken.
    virtual const AppInfo* AddApplication(const AppInfo& info, bool throwFlag);
    // Copies every field into the application of the same id (910 when none).
    virtual const AppInfo* UpdateApplication(const AppInfo& info, bool throwFlag);
    // Removes the application (910 when none) and its plug-ins.
    virtual void DeleteApplication(int32_t id, bool throwFlag);
    // A copy of the record; null or 914 when the id is taken. The
    // application need not be registered.
    virtual const PluginInfo* AddPlugin(const PluginInfo& info, bool throwFlag);
    // Copies every field into the plug-in of the same id (913 when none); the
    // plug-in may move to another application.
    virtual const PluginInfo* UpdatePlugin(const PluginInfo& info, bool throwFlag);
    // An unknown id is nothing to do, whatever the flag.
    virtual void DeletePlugin(int32_t id, bool throwFlag);

  protected:
    void SetOpen(bool open) { open_ = open; }
    void SetLoaded(bool loaded) { loaded_ = loaded; }
    // The ids of every registered plug-in, in id order.
    std::vector<int32_t> PluginIds() const;

  private:
    // The application's plug-ins in the order they were added.
    std::vector<const PluginInfo*> PluginsOf(int32_t appId) const;
    // Takes the application out of the short-name index when the entry is
    // its own, and gives the name to another application that has it.
    void UnindexName(const AppInfo* app);
    // Indexes the first application (by id) with the name when no entry has it.
    void IndexName(const std::string& shortName);
    // Takes the plug-in out of the by-application index.
    void UnindexPlugin(const PluginInfo* plugin);

    AppIndex apps_;
    std::map<std::string, AppInfo*> appsByName_;
    std::map<int32_t, std::unique_ptr<PluginInfo>> plugins_;
    std::multimap<int32_t, PluginInfo*> pluginsByApp_;
    bool open_ = false;
    bool loaded_ = false;
};

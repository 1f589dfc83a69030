// VerChk: whether a program runs in a supported environment.
//
// Init loads the named application from the registry (refused when it is not
// approved), the versions of its plug-ins (by upper-case short name) and the
// version of every open database (by upper-case name). Rule lists then say
// which versions are allowed and which forbidden, per name or for every name
// ("*"); exempt names need no allowed version. Check runs four tests in
// order: no plug-in and no database at a forbidden version (exempt names
// included), every plug-in and every database that is not exempt at an
// allowed version. Names compare exactly: the one-name operations take names
// as given, the list operations upper-case them. Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "GenModules/QorUtils/QorVersionControl.h"

class DbDescMap;

// A name with a version.
struct NamedVersion {
    std::string Name;
    VerNumber Version;
};

class VerChk {
  public:
    using VersionMap = std::map<std::string, VerNumber>;
    using RuleList = std::multimap<std::string, VerNumber>;
    using NameSet = std::set<std::string>;
    // The rule name that stands for every database or plug-in.
    static constexpr const char* kAny = "*";

    VerChk() = default;
    VerChk(const VerChk&) = delete;
    VerChk& operator=(const VerChk&) = delete;

    // Empties every list and rule, then loads the application (QorExceptBase
    // when it is not registered, QorExceptBaseArg 21 when not approved), its
    // plug-ins' and the databases' versions. Before SetDescMap: QorExceptBase.
    virtual void Init(const std::string& shortName);
    virtual ~VerChk() = default;

    // The map Init reads; not owned.
    void SetDescMap(DbDescMap& map) { map_ = &map; }

    void AddAllowedDatabase(const std::string& name, const VerNumber& version);
    void AddAllowedPlugin(const std::string& name, const VerNumber& version);
    void AddForbiddenDatabase(const std::string& name, const VerNumber& version);
    void AddForbiddenPlugin(const std::string& name, const VerNumber& version);
    void ExemptDatabase(const std::string& name) { exemptDatabases_.insert(name); }
    void ExemptPlugin(const std::string& name) { exemptPlugins_.insert(name); }
    void AddAllowedDatabases(const VersionMap& rules);
    void AddAllowedPlugins(const VersionMap& rules);
    void AddForbiddenDatabases(const VersionMap& rules);
    void AddForbiddenPlugins(const VersionMap& rules);
    void ExemptDatabases(const NameSet& names);
    void ExemptPlugins(const NameSet& names);
    // Exempts every database (plug-in) without a rule of its own name; rules
    // under "*" do not count.
    void ExemptUnruledDatabases();
    void ExemptUnruledPlugins();

    // True when all four tests pass.
    bool Check() const;

    // The versions Init reads, also for versions read elsewhere: a database
    // already listed keeps its first version.
    void AddDatabaseVersion(const std::string& name, const VerNumber& version) {
        databases_.emplace(name, version);
    }
    void SetPluginVersion(int32_t pluginId, const NamedVersion& version) {
        plugins_[pluginId] = version;
    }
    int32_t GetApplicationId() const { return appId_; }

  private:
    void ClearAll();

    DbDescMap* map_ = nullptr;
    int32_t appId_ = -1;
    VersionMap databases_;
    RuleList allowedDatabases_;
    RuleList allowedPlugins_;
    RuleList forbiddenDatabases_;
    RuleList forbiddenPlugins_;
    NameSet exemptPlugins_;
    NameSet exemptDatabases_;
    std::map<int32_t, NamedVersion> plugins_;  // by plug-in id
};

/*
 * Decides whether a loaded application, its plug-ins and its databases sit at versions the
 * caller's rules accept. Init fills plugins_ from the registry and databases_ from the descriptor
 * map through VerUpd. The Add, Exempt and ExemptUnruled calls then fill the rule lists and exempt
 * sets, and Check reads all of them. The free helpers below do the matching, testing each name
 * against rules under its own name and under kAny. ExemptUnruled* look only at the names and rules
 * present when called, so they belong after Init and after the rules.
 */
#include "GenModules/apputils/VerChk.h"

#include <vector>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorMenuDb/QorAppDbHandler.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "GenModules/apputils/VerUpd.h"
#include "Platform/Cp1250.h"

using namespace platform::literals;

namespace {

// Names with their versions, in the order the tests walk them.
using Versions = std::vector<std::pair<std::string, VerNumber>>;

// A name may carry several rules, and this is true when any of them names this exact version:
// rules {ABC:1.0, ABC:2.0} accept ABC at 2.0.
bool HasRule(const VerChk::RuleList& rules, const std::string& name, const VerNumber& version) {
    auto [first, last] = rules.equal_range(name);
    for (auto it = first; it != last; ++it)
        if (it->second == version)
            return true;
    return false;
}

// Only rules under the name itself count, so a name covered just by kAny rules is still unruled.
bool IsRuled(const VerChk::RuleList& allowed, const VerChk::RuleList& forbidden,
             const std::string& name) {
    return allowed.count(name) || forbidden.count(name);
}

// No name (or any name, for "*") at a forbidden version.
bool PassesForbidden(const VerChk::RuleList& forbidden, const Versions& versions) {
    // Exempt sets are not consulted here, so a kAny rule at version V fails the test for any name
    // at V, exempt or not.
    for (const auto& [rule, version] : forbidden)
        for (const auto& [name, current] : versions)
            if ((rule == VerChk::kAny || rule == name) && current == version)
                return false;
    return true;
}

// Every name that is not exempt has an allowed version (of its own name or of "*").
bool PassesAllowed(const VerChk::RuleList& allowed, const VerChk::NameSet& exempt,
                   const Versions& versions) {
    // An exempt kAny waives the whole allowed test, even when there are no allowed rules at all.
    if (exempt.count(VerChk::kAny))
        return true;
    for (const auto& [name, version] : versions) {
        if (exempt.count(name))
            continue;
        // With allowed {ABC:1.2, *:2.0}, ABC at 2.0 passes through the kAny rule while XYZ at 1.2
        // fails. An empty allowed list fails every name that is not exempt.
        if (!HasRule(allowed, name, version) && !HasRule(allowed, VerChk::kAny, version))
            return false;
    }
    return true;
}

// List rules are upper-cased before they are stored, while the single-name Add calls keep the case
// they are given. Plug-in names from Init are upper-case, so a lower-case single rule never
// matches one.
void AddUpper(VerChk::RuleList& rules, const VerChk::VersionMap& entries) {
    for (const auto& [name, version] : entries)
        rules.emplace(qorutils::ToUpper(name), version);
}

void AddUpper(VerChk::NameSet& names, const VerChk::NameSet& entries) {
    for (const std::string& name : entries)
        names.insert(qorutils::ToUpper(name));
}

}  // namespace

void VerChk::ClearAll() {
    databases_.clear();
    allowedDatabases_.clear();
    allowedPlugins_.clear();
    forbiddenDatabases_.clear();
    forbiddenPlugins_.clear();
    exemptPlugins_.clear();
    exemptDatabases_.clear();
    plugins_.clear();
}

void VerChk::Init(const std::string& shortName) {
    if (!map_)
        throw QorExceptBase("Az inicializálás előtt használd a SetDescMap függvényt."_cp1250.str(),
                            nullptr);
    // ClearAll empties rules, exemptions and versions, so anything added before Init is lost;
    // rules must be added after it.
    ClearAll();
    {
        // The registry lives only in this block, so the plug-ins are copied out by id, with
        // upper-cased names, before it ends.
        QorAppDbHandler registry(*map_);
        appId_ = registry.LoadApplication(shortName, true, true);
        // An id of 0 is taken as not found and ends Init with an exception, leaving plugins_
        // empty.
        if (appId_ == 0)
            throw QorExceptBase("A megadott alkalmazás nem található!"_cp1250.str(), nullptr);
        for (const auto& [name, plugin] : registry.GetPluginsByName(appId_))
            plugins_[plugin.PLG_ID] = {qorutils::ToUpper(name), plugin.Version};
    }
    VerUpd versions;
    versions.Open(*map_, shortName);
    // Each database the map describes gets an entry under the name the map gives, without
    // upper-casing. GetDatabaseVersion leaves the default VerNumber for one it cannot find, and
    // AddDatabaseVersion keeps an entry already present.
    for (int32_t i = 0; i < map_->GetCount(); ++i) {
        std::string name = map_->GetDbDescRefAt(i).GetDbName();
        VerNumber version;
        versions.GetDatabaseVersion(name, version);
        AddDatabaseVersion(name, version);
    }
}

void VerChk::AddAllowedDatabase(const std::string& name, const VerNumber& version) {
    allowedDatabases_.emplace(name, version);
}

void VerChk::AddAllowedPlugin(const std::string& name, const VerNumber& version) {
    allowedPlugins_.emplace(name, version);
}

void VerChk::AddForbiddenDatabase(const std::string& name, const VerNumber& version) {
    forbiddenDatabases_.emplace(name, version);
}

void VerChk::AddForbiddenPlugin(const std::string& name, const VerNumber& version) {
    forbiddenPlugins_.emplace(name, version);
}

void VerChk::AddAllowedDatabases(const VersionMap& rules) {
    AddUpper(allowedDatabases_, rules);
}

void VerChk::AddAllowedPlugins(const VersionMap& rules) {
    AddUpper(allowedPlugins_, rules);
}

void VerChk::AddForbiddenDatabases(const VersionMap& rules) {
    AddUpper(forbiddenDatabases_, rules);
}

void VerChk::AddForbiddenPlugins(const VersionMap& rules) {
    AddUpper(forbiddenPlugins_, rules);
}

void VerChk::ExemptDatabases(const NameSet& names) {
    AddUpper(exemptDatabases_, names);
}

void VerChk::ExemptPlugins(const NameSet& names) {
    AddUpper(exemptPlugins_, names);
}

// Database names are compared exactly as stored in databases_, so whether a rule matches depends
// on its case.
void VerChk::ExemptUnruledDatabases() {
    for (const auto& [name, version] : databases_)
        if (!IsRuled(allowedDatabases_, forbiddenDatabases_, name))
            exemptDatabases_.insert(name);
}

void VerChk::ExemptUnruledPlugins() {
    for (const auto& [id, plugin] : plugins_)
        if (!IsRuled(allowedPlugins_, forbiddenPlugins_, plugin.Name))
            exemptPlugins_.insert(plugin.Name);
}

// Plug-ins go in id order and databases in name order. The tests stop at the first failure, in
// this order: forbidden plug-ins, forbidden databases, allowed plug-ins, allowed databases.
bool VerChk::Check() const {
    Versions plugins;
    for (const auto& [id, plugin] : plugins_)
        plugins.emplace_back(plugin.Name, plugin.Version);
    const Versions databases(databases_.begin(), databases_.end());
    return PassesForbidden(forbiddenPlugins_, plugins) &&
           PassesForbidden(forbiddenDatabases_, databases) &&
           PassesAllowed(allowedPlugins_, exemptPlugins_, plugins) &&
           PassesAllowed(allowedDatabases_, exemptDatabases_, databases);
}

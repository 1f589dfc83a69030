// VerUpd: the versions of one installation's application, plug-ins and
// databases.
//
// It reads the version the database map holds for each open database (from
// SYSDB's "tablespace"), checks a database's version tables (the text of the
// field "VER" in a table's first record) against it, and records new
// versions of the application and its plug-ins, which WriteVersions writes
// to the registry in the transaction "APR_VER_UPD". A version lower than the
// registered one is refused.
//
// It works on its own copy of the caller's database map, with a registry it
// loads itself (Open) or one the caller has loaded (Attach; the caller's
// registry must outlive it). Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorUtils/QorVersionControl.h"

class DbDesc;
class QorAppHandler;

class VerUpd {
  public:
    static constexpr const char* kTransaction = "APR_VER_UPD";

    VerUpd() = default;
    VerUpd(const VerUpd&) = delete;
    VerUpd& operator=(const VerUpd&) = delete;
    ~VerUpd();

    // Forgets the registry (deleting one it loaded itself).
    void Close();
    // Loads the application of the short name (approved or not) and its
    // plug-ins from the map's AppRight; true when AppRight has the registry's
    // tables. An application that is not registered leaves the id 0.
    bool Open(DbDescMap& map, const std::string& shortName);
    // Uses a registry the caller loaded when it is open and holds exactly
    // one application; otherwise changes nothing. Whether it is opened.
    bool Attach(DbDescMap& map, QorAppHandler& handler);

    // The version of an open database (its four numbers as 16-bit parts);
    // the output is left alone for one that is not open. Always true.
    bool GetDatabaseVersion(const std::string& name, VerNumber& version);
    // True when the database is not open, or its version equals `expected`
    // (not checked when that is 0.0.0.0) and every table of the comma list
    // (names as given, no blanks removed) passes: missing, without a field
    // "VER", or whose first record's "VER" equals the database version. A
    // version table without a record fails.
    bool CheckDatabase(const std::string& name, const std::string& tables,
                       const VerNumber& expected);

    // Records a new application version: true when it equals the registered
    // one (nothing to write) or is higher; false without an application or
    // for a lower one. The value is kept for SetPluginVersion either way.
    bool SetApplicationVersion(const VerNumber& version);
    bool IsApplicationApproved() const;
    // Records a new version of a plug-in of the application: false when
    // there is none of that short name, when the version is lower than the
    // registered one, or when a plug-in loaded with the main program would
    // differ from the new application version in major or minor part.
    bool SetPluginVersion(const std::string& shortName, const VerNumber& version);
    // The application has the plug-in at this version or higher.
    bool IsPluginVersionAtLeast(const std::string& shortName, const VerNumber& version) const;
    // Writes what was recorded in "APR_VER_UPD" (joined when a transaction
    // is open): true when written or nothing was recorded; false when there
    // is nowhere to write it (no registry, or one without a database).
    bool WriteVersions();

    int32_t GetApplicationId() const { return appId_; }
    bool IsOpened() const { return opened_; }

  private:
    bool CheckVersionTable(DbDesc& db, const std::string& table, const VerNumber& version) const;

    int32_t appId_ = 0;
    VerNumber newAppVersion_;
    bool appChanged_ = false;
    std::map<int32_t, VerNumber> newPluginVersions_;
    bool opened_ = false;
    DbDescMap map_;
    QorAppHandler* handler_ = nullptr;
    std::unique_ptr<QorAppHandler> owned_;
};

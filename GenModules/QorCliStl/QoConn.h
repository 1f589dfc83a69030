// A connection to one database service through the client library.
//
// The connection parameters of each service live in the registry, one key per
// service under "software\qodbclients\<service>"; ReadConfig fills a
// LoginBlock from such a key, WriteConfig writes one, GetConfigNames lists the
// configured services.
//
// Connect reads the service's key, obtains a handle from the library, logs in
// with the login block, opens the system database "SYSDB" through the
// connection's database map and checks the user a second time against the
// user table "dbuser". Interactive, it shows the login dialog before every
// attempt until a login succeeds or the user cancels. A refused login is
// shown to the user (unknown user, disabled, wrong password) and answered
// false; every other failure raises DbDescError after the connection has been
// released.
//
// Secrets: the clear password is kept only while it is needed to connect
// again (copies, ConnectAs); it is wiped from the login block right after the
// login call and from memory at Disconnect. It is never logged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorUtils/QoVector.h"
#include "Platform/Registry.h"
#include "qordbcli/qordbcli_abi.h"

// The state of one data file of a service, as QoConn::GetV3FileInfo gives it.
#pragma pack(push, 1)
struct DbdFileInfo {
    DbdFileEntry entry;  // from the database's description
    int32_t status;      // the library's first value, or 10011 when it gave none
    int32_t value2;
    int32_t value3;
};
#pragma pack(pop)

class QoConn {
  public:
    // The registry key holding one key per configured service.
    static constexpr const char* kConfigRoot = platform::kServiceConfigRoot;
    static constexpr int32_t kNoHandle = dberr::kNoConnection;
    // User names and passwords must fit the login block's 32-byte fields.
    static constexpr size_t kMaxCredential = 31;

    // Message codes: the texts of a refused login, then the login dialog's captions.
    enum Message : int32_t {
        kWrongPassword = 0,
        kUnknownUser = 1,
        kUserDisabled = 2,
        kUserLabel = 3,
        kPasswordLabel = 4,
        kServiceLabel = 5,
        kOkButton = 6,
        kCancelButton = 7,
        kDialogTitle = 8,
    };
    // Captions of the login dialog (message codes 3 to 8); null or empty
    // keeps the dialog's own.
    using Captions = std::array<const char*, 6>;
    using PreConnectHook = std::function<void(QoConn&)>;

    QoConn();
    // A copy of a connected connection gets a connection of its own; the
    // source's handle is never used or released by it.
    QoConn(const QoConn& other);
    QoConn& operator=(const QoConn& other);
    ~QoConn();

    // ---- Service configuration ----
    // Fills `block` from the service's key: zeroed first, then the ten values,
    // the computer name, the process id, size and version. A text value of 32
    // characters or more is ignored. The "service" value also becomes the
    // configured service text. False (block all zero) when the key cannot be
    // opened or the name is not one a key may carry; standard error then says
    // which: no registry file (and where it was looked for), no key, or the name.
    bool ReadConfig(const std::string& service, LoginBlock& block);
    // Creates the service's key if needed and writes the ten values of
    // `block` (never its password, computer name or process id). False when
    // the name is refused or any write fails.
    static bool WriteConfig(const std::string& service, const LoginBlock& block);
    // Removes the service's key; true exactly when it was removed.
    static bool DeleteConfig(const std::string& service);
    // Appends the name of every configured service, in sorted order.
    static void GetConfigNames(StrVector& names);

    // ---- Connecting ----
    // Service, user and password are used upper-cased. Not interactive, one
    // attempt; interactive, the login dialog before each attempt. The service
    // list offered in the dialog is `services`, or the configured services.
    // True when connected.
    bool Connect(const std::string& service, const std::string& user, const std::string& password,
                 bool interactive = false, const std::string& code = std::string(),
                 const Captions& captions = Captions{}, bool choiceEnabled = true,
                 const StrVector* services = nullptr);
    // Connect with the other connection's service, user, password and code.
    bool ConnectAs(const QoConn& other, bool interactive);
    // One attempt; true asks Connect to try again (an interactive attempt
    // that was refused).
    bool Open(bool interactive);
    // The check against "dbuser": the user must exist, be enabled and have
    // this password. A refusal is shown when `showMessages` is set.
    bool Login(const std::string& user, const std::string& password, bool showMessages);
    // Releases the connection; a failure to do so is raised unless another
    // exception is already propagating.
    void Disconnect();

    // ---- Reading ----
    int32_t GetHandle() const { return handle_; }
    bool IsConnected() const { return connected_; }
    int32_t GetUserId() const { return userId_; }
    // The clear, upper-cased name of a user id; "" when there is none.
    std::string GetUserName(int32_t userId);
    const std::string& GetService() const { return service_; }
    const std::string& GetConfiguredService() const { return configuredService_; }
    std::string GetLoginUser() const;
    std::string GetServer() const;
    DbDescMap& GetDbDescMap() { return map_; }
    DbDesc& GetSysDb() { return sysDb_; }
    RecTable& GetUserTable() { return userTable_; }

    // ---- Hook and messages ----
    void SetPreConnectHook(PreConnectHook hook) { hook_ = std::move(hook); }
    // Runs the hook once per Connect, after the first confirmed dialog; what
    // it throws is dropped.
    void RunPreConnectHook();
    void SetMessage(int32_t code, const std::string& text) { messages_[code] = text; }
    std::string GetMessage(int32_t code) const;

    // ---- Service administration (QoConnAdmin.cpp) ----
    // On the connection's own handle: DbDescError 10014 when not connected,
    // 10038 without the export, the library's code for a refusal.
    bool ArchiveDb();
    // Restores an archive of the service; `value` is passed to the library.
    bool RestoreArchive(int32_t value);
    void DropDatabase(const std::string& name);
    void CreateTablespace(const std::string& name);
    // One table by number, or all with -1.
    void Reindex(int32_t table);
    // Whether the library can reindex one table, or (oneTable false) any.
    bool CanReindex(bool oneTable) const;
    // Appends the names of the services of the connection's server.
    void GetServiceNames(StrVector& names);
    // Creates a database service ("name" or "name:collation") on a server,
    // through a handle of its own; the connection is not touched.
    void CreateDatabase(const std::string& server, const std::string& name,
                        const std::string& directory, const std::string& archiveDirectory) const;
    // Checks a user of a configured service through a handle of its own,
    // after the login dialog when interactive; false when it was cancelled.
    bool RestoreTimestamps(std::string service, std::string user, std::string password,
                           bool interactive, bool choiceEnabled);
    // The login dialog without connecting: true (and the three texts
    // replaced) when confirmed. The services offered are `list`, or the
    // configured ones.
    bool SelectService(std::string& service, std::string& user, std::string& password,
                       bool choiceEnabled, const StrVector* list);
    // Appends the state of every data file of the configured service's databases.
    void GetV3FileInfo(const std::string& service, QoVector<DbdFileInfo>& list);

  private:
    void ResetState();
    void RequireConnected() const;
    // Creates and fills the current login dialog: the services offered (the
    // configured ones when none are given), the texts and the captions.
    void SetUpLoginDialog(const StrVector* services, const std::string& service,
                          const std::string& user, const std::string& password,
                          bool choiceEnabled) const;
    // Releases the handle (guarded) and forgets user, password and service.
    void ReleaseHandle();
    void ClearCredentials();

    int32_t handle_ = kNoHandle;
    bool connected_ = false;
    LoginBlock block_{};
    std::string configuredService_;
    int32_t userId_ = -1;
    PreConnectHook hook_;
    bool hookPending_ = false;
    std::string user_;
    std::string password_;
    std::string service_;
    std::string code_;
    DbDescMap map_;
    DbDesc sysDb_;
    RecTable userTable_;  // "dbuser" of the system database
    QoMap<int32_t, std::string> messages_;
};

/*
 * Keeps a client's database connection: per-service login settings stored under registry keys, the
 * login block built from them, and the login itself. Connect stores upper-cased credentials,
 * optionally prepares the login dialog, then repeats Open until it connects or gives up. Open
 * reads the service's configuration into block_ and has the client library create a handle and
 * check the user. It then loads the system database, binds the dbuser table and lets Login compare
 * the encoded name and password against it. Disconnect and ReleaseHandle free the handle and wipe
 * the stored password; copies reconnect with the source's credentials instead of sharing its
 * handle.
 */
#include "GenModules/QorCliStl/QoConn.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>

#include "GenModules/QorCliStl/ClientUi.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorUtils/ByteRotator.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/Console.h"
#include "Platform/Cp1250.h"
#include "Platform/NameCheck.h"
#include "Platform/Process.h"
#include "Platform/Registry.h"
#include "Platform/Wipe.h"

using namespace qorutils;

using namespace platform::literals;

// The login block crosses into the client library as it stands.
static_assert(sizeof(LoginBlock) == 251);
static_assert(offsetof(LoginBlock, useLock) == 201 && offsetof(LoginBlock, enableEvents) == 202);

namespace {

// The size of the data buffer a value is read into; larger values cannot be read.
constexpr size_t kValueBufferSize = 260;
// The text fields read and written here hold 32 bytes, terminator included, so at most 31
// characters.
constexpr size_t kTextField = 32;

// The service's key sits under the configuration root; for example, service MAIN gives kConfigRoot
// followed by a backslash and MAIN.
std::string ConfigKey(const std::string& service) {
    return std::string(QoConn::kConfigRoot) + "\\" + service;
}

// The raw data of a value, when it can be read into the value buffer.
bool QueryData(const platform::RegKey& key, const char* name, std::string& data) {
    uint32_t type = 0;
    // A value whose data exceeds 260 bytes counts as unreadable, just like an absent one, and the
    // value's type is not checked.
    return key.Query(name, type, data) && data.size() <= kValueBufferSize;
}

// A text value into a 32-byte field, when it is shorter than the field.
bool ReadText(const platform::RegKey& key, const char* name, char (&field)[kTextField]) {
    std::string data;
    if (!QueryData(key, name, data))
        return false;
    // The text stops at its first NUL or at the data's end, so the bytes ABC plus NUL give length
    // 3. A text of 32 or more characters is refused, leaving the field as ReadConfig zeroed it.
    size_t len = strnlen(data.data(), data.size());
    if (len >= kTextField)
        return false;
    memcpy(field, data.data(), len);
    field[len] = '\0';
    return true;
}

// The first `width` bytes of a value's data, little-endian (missing bytes are 0).
bool ReadNumber(const platform::RegKey& key, const char* name, size_t width, uint32_t& out) {
    std::string data;
    if (!QueryData(key, name, data))
        return false;
    out = 0;
    // Bytes assemble low first: data 2C 01 00 00 read with width 4 gives 300, while width 1 keeps
    // only the first byte, 0x2C = 44.
    for (size_t i = 0; i < width && i < data.size(); ++i)
        out |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return true;
}

// A text field as written: up to its terminator, never past the field.
std::string_view FieldText(const char (&field)[kTextField]) {
    return std::string_view(field, strnlen(field, kTextField));
}

// Says on standard error why a service has no configuration: the registry
// file or the service's key is missing, or the name cannot be a key.
void ReportMissingConfig(const std::string& service) {
    // An unusable name is reported before the registry is touched, matching the check ReadConfig
    // makes first.
    if (!platform::IsSafeName(service)) {
        platform::ErrorLine("service \"" + service + "\": not a valid service name");
        return;
    }
    const std::string file = platform::RegistryFile();
    // stat separates a missing registry file from a file that exists but lacks the service's key.
    struct stat st;
    if (stat(file.c_str(), &st) != 0)
        platform::ErrorLine("registry file " + file + " does not exist (looked there for key " +
                            ConfigKey(service) + ")");
    else
        platform::ErrorLine("registry " + file + ": no key " + ConfigKey(service));
}

}  // namespace

bool QoConn::ReadConfig(const std::string& service, LoginBlock& block) {
    // The block is zeroed first, so every setting that is absent, too large or too long stays 0 or
    // empty.
    memset(&block, 0, sizeof block);
    platform::RegKey key;
    if (!platform::IsSafeName(service) || !key.Open(ConfigKey(service))) {
        ReportMissingConfig(service);
        return false;
    }
    // configuredService_ changes only when the service text is read; otherwise it keeps its
    // earlier value.
    if (ReadText(key, "service", block.service))
        configuredService_ = block.service;
    ReadText(key, "server", block.server);
    ReadText(key, "defaultuser", block.user);
    ReadText(key, "openmode", block.openMode);
    // Packed fields: read into a local, then stored.
    uint32_t number = 0;
    if (ReadNumber(key, "useblob", 1, number))
        block.useBlob = static_cast<uint8_t>(number);
    if (ReadNumber(key, "timeout", 4, number))
        block.timeOut = static_cast<int32_t>(number);
    if (ReadNumber(key, "enableevents", 1, number))
        block.enableEvents = static_cast<uint8_t>(number);
    if (ReadNumber(key, "uselock", 1, number))
        block.useLock = static_cast<uint8_t>(number);
    std::string computer = platform::ComputerName();
    // The computer name is copied with its terminator only when it is under 32 bytes; otherwise
    // the field stays empty.
    if (computer.size() < kTextField)
        memcpy(block.computerName, computer.c_str(), computer.size() + 1);
    if (ReadNumber(key, "regdbpages", 1, number))
        block.regDbPages = static_cast<int32_t>(number);
    if (ReadNumber(key, "regowlpages", 1, number))
        block.regOwlPages = static_cast<int32_t>(number);
    // Process id, size and version are stamped on every successful read, whatever the registry
    // holds.
    block.processId = static_cast<int32_t>(platform::ProcessId());
    block.size = kLoginBlockSize;
    block.version = kLoginBlockVersion;
    block.reserved[0] = '\0';
    return true;
}

bool QoConn::WriteConfig(const std::string& service, const LoginBlock& block) {
    platform::RegKey key;
    if (!platform::IsSafeName(service) || !key.Create(ConfigKey(service)))
        return false;
    bool ok = key.SetText("service", FieldText(block.service));
    // Each write is attempted even after an earlier failure, because the call comes before && ok;
    // the result is true only when all ten writes succeed.
    ok = key.SetText("server", FieldText(block.server)) && ok;
    ok = key.SetText("defaultuser", FieldText(block.user)) && ok;
    ok = key.SetText("openmode", FieldText(block.openMode)) && ok;
    ok = key.SetDword("useblob", block.useBlob) && ok;
    ok = key.SetDword("timeout", static_cast<uint32_t>(block.timeOut)) && ok;
    ok = key.SetDword("enableevents", block.enableEvents) && ok;
    ok = key.SetDword("uselock", block.useLock) && ok;
    ok = key.SetDword("regdbpages", static_cast<uint32_t>(block.regDbPages)) && ok;
    ok = key.SetDword("regowlpages", static_cast<uint32_t>(block.regOwlPages)) && ok;
    return ok;
}

bool QoConn::DeleteConfig(const std::string& service) {
    // An unusable name is refused without touching the registry.
    return platform::IsSafeName(service) && platform::RegDeleteKey(kConfigRoot, service);
}

void QoConn::GetConfigNames(StrVector& names) {
    platform::RegKey key;
    if (!key.Open(kConfigRoot))
        return;
    std::string name;
    // Subkey names are appended to names, which is not cleared first; nothing is added when the
    // root cannot be opened.
    for (size_t i = 0; key.EnumSubKey(i, name); ++i)
        names.push_back(name);
}

// ---- Connection and login ----------------------------------------------------------

namespace {

constexpr int32_t kLibraryUnknownUser = dberr::kNoConnection;
constexpr int32_t kLibraryUserDisabled = dberr::kUserDisabled;
constexpr int32_t kLibraryWrongPassword = dberr::kWrongPassword;
constexpr int32_t kMoveBeforeFirst = 5;

std::string Upper(std::string text) {
    return UpperInPlace(text, 0, npos);
}

// Copies a credential into its login-block field (it is known to fit).
void PutField(char (&field)[kTextField], const std::string& text) {
    // The field is zero-filled and at most 31 bytes are copied, so it always ends in a terminator.
    memset(field, 0, kTextField);
    memcpy(field, text.data(), std::min(text.size(), kTextField - 1));
}

}  // namespace

QoConn::QoConn() {
    clientui::ForgetLoginDialog();
    // messages_ maps each refusal code to the text ShowLoginMessage displays; SetMessage can
    // replace entries.
    messages_[kWrongPassword] = "Nem megfelelő jelszó!"_cp1250.str();
    messages_[kUserDisabled] = "A felhasználó tiltott!"_cp1250.str();
    messages_[kUnknownUser] = "Ismeretlen felhasználónév!"_cp1250.str();
}

QoConn::QoConn(const QoConn& other) {
    clientui::ForgetLoginDialog();
    *this = other;
}

QoConn& QoConn::operator=(const QoConn& other) {
    if (this == &other)
        return *this;
    // The connection this object held is released first; the source's handle
    // is never taken over, so releasing the copy cannot end the source.
    Disconnect();
    block_ = other.block_;
    // The copied block's password is wiped, so only password_ keeps the secret for the reconnect.
    platform::WipeBytes(block_.password, sizeof block_.password);
    configuredService_ = other.configuredService_;
    userId_ = other.userId_;
    hook_ = other.hook_;
    hookPending_ = other.hookPending_;
    user_ = other.user_;
    password_ = other.password_;
    service_ = other.service_;
    code_ = other.code_;
    map_ = other.map_;
    sysDb_ = other.sysDb_;
    // The user table works on this object's own system database.
    userTable_ = other.userTable_.GetDbDesc() ? RecTable(sysDb_, "dbuser") : RecTable();
    // The object starts disconnected; a connected source is then reconnected non-interactively
    // with its own service, user, password and code.
    handle_ = kNoHandle;
    connected_ = false;
    if (other.connected_)
        Connect(other.service_, other.user_, other.password_, false, other.code_);
    return *this;
}

QoConn::~QoConn() {
    try {
        Disconnect();
    } catch (const QorExceptBase&) {
        // A destructor never throws.
    }
}

bool QoConn::Connect(const std::string& service, const std::string& user,
                     const std::string& password, bool interactive, const std::string& code,
                     const Captions& captions, bool choiceEnabled, const StrVector* services) {
    // A program that connects holds a clear password from here on.
    platform::KeepFromCoreDumps();
    // The arguments may be this object's own texts, which Disconnect clears.
    std::string newUser = Upper(user);
    std::string newPassword = Upper(password);
    // newPassword is wiped when Connect returns or throws; password_ takes its own copy.
    platform::WipeOnExit wipe{newPassword};
    std::string newService = Upper(service);
    std::string newCode = code;
    if (connected_)
        Disconnect();
    // This allows the pre-connect hook to run once during this Connect.
    hookPending_ = true;
    user_ = std::move(newUser);
    platform::WipeText(password_);
    password_ = newPassword;
    service_ = std::move(newService);
    code_ = std::move(newCode);
    // Each non-empty caption k replaces message kUserLabel + k; null or empty entries keep the
    // current text.
    for (size_t k = 0; k < captions.size(); ++k) {
        if (captions[k] && *captions[k])
            SetMessage(kUserLabel + static_cast<int32_t>(k), captions[k]);
    }
    if (interactive)
        SetUpLoginDialog(services, service_, user_, password_, choiceEnabled);
    try {
        // Open returns false for a declined dialog and returns interactive after a refused login,
        // so only the dialog path retries. A success sets connected_, which ends the loop.
        while (Open(interactive) && !connected_) {
        }
    } catch (...) {
        // The attempt's handle is released, then the failure goes on; a
        // failure of the release itself does not replace it.
        try {
            Disconnect();
        } catch (const QorExceptBase&) {
            handle_ = kNoHandle;
        }
        throw;
    }
    // Without a connection, Disconnect only frees a handle an attempt may have left.
    if (connected_)
        clientui::DropLoginDialog();
    else
        Disconnect();
    return connected_;
}

void QoConn::SetUpLoginDialog(const StrVector* services, const std::string& service,
                              const std::string& user, const std::string& password,
                              bool choiceEnabled) const {
    clientui::LoginDialogSetup setup;
    // The choices come from the caller's list when one is given, else from every configured
    // service in the registry.
    if (services)
        setup.services = *services;
    else
        GetConfigNames(setup.services);
    setup.service = service;
    setup.user = user;
    setup.password = password;
    // There are six captions, message codes kUserLabel to kUserLabel + 5.
    for (int k = 0; k < 6; ++k)
        setup.captions[k] = GetMessage(kUserLabel + k);
    setup.choiceEnabled = choiceEnabled;
    clientui::PrepareLoginDialog(setup);
    // The setup's own copy of the password is wiped once the dialog is prepared.
    platform::WipeText(setup.password);
}

bool QoConn::ConnectAs(const QoConn& other, bool interactive) {
    return Connect(other.service_, other.user_, other.password_, interactive, other.code_);
}

bool QoConn::Open(bool interactive) {
    if (interactive) {
        // A declined dialog ends the attempt with false, which stops Connect's loop.
        if (!clientui::RunLoginDialog(user_, password_, service_))
            return false;
        RunPreConnectHook();
    }
    // A missing configuration raises kNoService after ReportMissingConfig has written the reason
    // on standard error.
    if (!ReadConfig(service_, block_))
        dberr::Raise(dberr::kNoService, QOR_HERE, StrVector(service_));
    // Longer texts do not fit the block's fields: refused, never cut.
    if (user_.size() > kMaxCredential || password_.size() > kMaxCredential)
        dberr::Raise(dberr::kNameTooLong, QOR_HERE, StrVector(service_));
    PutField(block_.user, user_);
    int32_t r = 0;
    {
        // The block holds the clear password only for the login call.
        PutField(block_.password, password_);
        platform::WipeOnExit wipe(block_.password);
        // Both exports are required before a handle is created, so a missing InitUserEx raises
        // before any handle exists.
        auto* createHandler = Binder().Require<Export::CreateDbHandler_4>(QOR_HERE);
        auto* initUser = Binder().Require<Export::InitUserEx_8>(QOR_HERE);
        r = createHandler(&handle_);
        if (r != 0)
            dberr::Raise(r, QOR_HERE, StrVector(service_) << "CreateDbHandler");
        r = initUser(handle_, &block_);
    }
    if (r != 0) {
        // The three library refusals map to login messages, and any other code raises. For
        // example, kLibraryWrongPassword shows the kWrongPassword text, frees the handle and, in
        // the dialog path, lets the user try again.
        int32_t message = r == kLibraryUnknownUser     ? kUnknownUser
                          : r == kLibraryUserDisabled  ? kUserDisabled
                          : r == kLibraryWrongPassword ? kWrongPassword
                                                       : -1;
        if (message < 0)
            dberr::Raise(r, QOR_HERE, StrVector(service_) << "InitUserEx");
        clientui::ShowLoginMessage(GetMessage(message));
        ReleaseHandle();
        return interactive;
    }
    connected_ = true;
    // An access code is sent only when one was given; a non-zero result raises with SetCode among
    // the arguments.
    if (!code_.empty()) {
        r = Binder().Call<Export::SetCode_12>(QOR_HERE, handle_, static_cast<int32_t>(code_.size()),
                                              code_.c_str());
        CheckResult(r, QOR_HERE, StrVector(service_) << "SetCode");
    }
    // The system database must load through this handle before the dbuser table can be bound and
    // searched.
    map_.SetHandler(handle_);
    if (!map_.Load(DbDescMap::kSysDbName, DbDescMap::kSysDbId, 0, false))
        dberr::Raise(dberr::kDatabaseClosed, QOR_HERE,
                     StrVector(service_) << "OpenTablespace: SYSDB");
    sysDb_ = map_.GetDbDesc(DbDescMap::kSysDbName);
    userTable_ = RecTable(sysDb_, "dbuser");
    // A library login alone is not enough: the user must also be found, enabled and matching in
    // dbuser.
    connected_ = Login(user_, password_, interactive);
    if (connected_)
        return true;
    ReleaseHandle();
    return interactive;
}

bool QoConn::Login(const std::string& user, const std::string& password, bool showMessages) {
    std::string name = user;
    std::string secret = password;
    platform::WipeOnExit wipe{secret};
    ByteRotator rotator;
    // Name and password are encoded before lookup, so the NAME key and PSW are compared in the
    // encoded form.
    rotator.Encode(static_cast<int32_t>(name.size()), name.data());
    rotator.Encode(static_cast<int32_t>(secret.size()), secret.data());
    bool found = false;
    bool enabled = false;
    bool passwordMatches = false;
    // An error while reading the table counts as a refused login, and no message is shown.
    try {
        userTable_.GetFld("NAME").SetString(name);
        found = userTable_.FindRecByKey("NAME", kMoveBeforeFirst);
        if (found) {
            passwordMatches = secret == userTable_.GetFld("PSW").GetCStr();
            // enabled must be exactly 1; userId_ is set only for a user who is enabled and whose
            // password matches.
            enabled = userTable_.GetFld("enabled").GetChar() == 1;
            if (passwordMatches && enabled)
                userId_ = userTable_.GetFld("userid").GetLong();
        }
    } catch (const QorExceptBase&) {
        return false;
    }
    // The checks run in order: an unknown user is reported before a disabled one, and a disabled
    // one before a wrong password.
    int32_t message = !found             ? kUnknownUser
                      : !enabled         ? kUserDisabled
                      : !passwordMatches ? kWrongPassword
                                         : -1;
    if (message < 0)
        return true;
    if (showMessages)
        clientui::ShowLoginMessage(GetMessage(message));
    return false;
}

void QoConn::Disconnect() {
    if (!connected_) {
        // An attempt that raised may still hold its handle.
        if (handle_ != kNoHandle) {
            int32_t handle = handle_;
            handle_ = kNoHandle;
            // The handle is freed quietly: when the export is missing there is nothing to call,
            // and no error is raised.
            if (auto* freeHandler = Binder().Get<Export::FreeDbHandler_4>())
                freeHandler(handle);
        }
        return;
    }
    // State and credentials are cleared before the library call, so they are gone even when
    // freeing fails.
    connected_ = false;
    configuredService_.clear();
    userId_ = -1;
    ClearCredentials();
    clientui::DropLoginDialog();
    try {
        Binder().Call<Export::FreeDbHandler_4>(QOR_HERE, handle_);
        handle_ = kNoHandle;
    } catch (const QorExceptBase&) {
        handle_ = kNoHandle;
        // A failure is raised again only when no other exception is propagating, so unwinding is
        // never ended by a second throw.
        if (std::uncaught_exceptions() == 0)
            throw;
    }
}

void QoConn::ReleaseHandle() {
    // Unlike the quiet path in Disconnect, this raises DbDescError 10038 when the free export is
    // missing; connected_ is left as it is.
    Binder().Call<Export::FreeDbHandler_4>(QOR_HERE, handle_);
    handle_ = kNoHandle;
    ClearCredentials();
}

void QoConn::ClearCredentials() {
    user_.clear();
    platform::WipeText(password_);
    service_.clear();
}

std::string QoConn::GetUserName(int32_t userId) {
    userTable_.GetFld("userid").SetLong(userId);
    // The name is empty when no user has that id.
    if (!userTable_.FindRecByKey("userid", kMoveBeforeFirst))
        return "";
    std::string name = userTable_.GetFld("name").GetCStr();
    // The name is cut to kMaxCredential bytes before decoding, then upper-cased like the names
    // Connect stores.
    name.resize(std::min(name.size(), kMaxCredential));
    ByteRotator rotator;
    rotator.Decode(static_cast<int32_t>(name.size()), name.data());
    return Upper(name);
}

std::string QoConn::GetLoginUser() const {
    // This is read from the login block, so it shows the user Open last wrote there, up to its
    // terminator.
    return std::string(FieldText(block_.user));
}

std::string QoConn::GetServer() const {
    return std::string(FieldText(block_.server));
}

void QoConn::RunPreConnectHook() {
    // The hook runs at most once per Connect, and only after the dialog was accepted. hookPending_
    // is cleared before the call, so a throwing hook is not retried.
    if (!hookPending_ || !hook_)
        return;
    hookPending_ = false;
    try {
        hook_(*this);
    } catch (...) {
        // The hook's failures are not the connection's.
    }
}

std::string QoConn::GetMessage(int32_t code) const {
    // An unknown code gives an empty text.
    auto it = messages_.find(code);
    return it == messages_.end() ? std::string() : it->second;
}

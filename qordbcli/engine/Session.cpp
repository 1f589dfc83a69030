// Handles, server attachment and login.
#include "qordbcli/engine/Session.h"

#include <cstring>
#include <ctime>

#include "Platform/Wipe.h"
#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/SysDb.h"
#include "qordbcli/engine/Text.h"

namespace qordb {
namespace {

bool acceptAnyLogin = false;
bool sqliteBusyWait = false;
bool lookAtLogIndex = true;
ClockMode clockMode = ClockMode::Host;
int64_t clockSeconds = 0;

// A text field of the login block: up to its first zero byte. A field without
// one yields 32 bytes, which no name check accepts.
std::string BlockText(const char (&field)[32]) {
    return std::string(TextUpToZero(field, sizeof field));
}

// Scrambles a text held in a stack buffer and wipes the clear copy.
std::string ScrambleSecret(const char (&field)[32]) {
    char clear[32];
    std::memcpy(clear, field, sizeof clear);
    std::string scrambled = Scramble(TextUpToZero(clear, sizeof clear));
    std::memset(clear, 0, sizeof clear);
    return scrambled;
}

int32_t Login(Connection& c, const LoginBlock& block) {
    if (block.size != kLoginBlockSize || block.version != kLoginBlockVersion) {
        return kBadVersion;
    }
    std::string server = BlockText(block.server);
    std::string service = BlockText(block.service);
    std::string path = ExistingServiceFile(server, service);
    auto sql = OpenServiceFile(path, server, service);  // with the service's lock
    sql->RefuseIfMarked();  // damage another session of the process met in the live log
    auto sysdb = LoadSysDb(*sql);
    int32_t userId = -1;
    std::string secret = ScrambleSecret(block.password);
    platform::WipeOnExit wipe(secret);
    int32_t rc = CheckUser(*sql, *sysdb, Scramble(BlockText(block.user)), secret, userId);
    if (acceptAnyLogin) {
        rc = kOk;
        if (userId <= 0) {
            userId = -1;
        }
    }
    if (rc != kOk) {
        return rc;
    }
    try {
        SeedAdminPrivilege(*sql, *sysdb);  // a service made before the privilege was
    } catch (const Failure& f) {
        // Busy or read-only, the listing waits for a later login; until then
        // only the initial user administers the service. Anything else (a
        // damaged page, a read that failed) refuses the login.
        if (f.code != kTimeout && (sql->LastFailure() & 0xff) != SQLITE_READONLY) {
            throw;
        }
    }
    c.DropSession();
    c.sql = std::move(sql);
    c.sysdb = std::move(sysdb);
    c.state = Connection::State::LoggedIn;
    c.server = server;
    c.service = service;
    c.servicePath = path;
    c.user = BlockText(block.user);
    platform::WipeText(c.secret);
    c.secret = secret;
    c.userId = userId;
    c.computerName = BlockText(block.computerName);
    c.processId = block.processId;
    return kOk;
}

}  // namespace

void SetAcceptAnyLogin(bool on) {
    acceptAnyLogin = on;
}

void SetSqliteBusyWait(bool on) {
    sqliteBusyWait = on;
}

bool SqliteBusyWait() {
    return sqliteBusyWait;
}

void SetLookAtLogIndex(bool on) {
    lookAtLogIndex = on;
}

bool LookAtLogIndex() {
    return lookAtLogIndex;
}

void SetClock(ClockMode mode, int64_t seconds) {
    clockMode = mode;
    clockSeconds = seconds;
}

int64_t ServerTime() {
    int64_t host = static_cast<int64_t>(std::time(nullptr));
    switch (clockMode) {
        case ClockMode::Fixed:
            return clockSeconds;
        case ClockMode::Offset:
            return host + clockSeconds;
        default:
            return host;
    }
}

}  // namespace qordb

using namespace qordb;

int32_t qordbcli_CreateDbHandler_4(int32_t* connOut) {
    return RunExport("_CreateDbHandler@4", [&] {
        if (!connOut) {
            return kBadPointer;
        }
        *connOut = CreateConnection();
        return kOk;
    });
}

int32_t qordbcli_InitUserEx_8(int32_t conn, const LoginBlock* block) {
    return RunExport("_InitUserEx@8", [&] {
        Connection& c = Use(conn, Need::Handle);
        if (!block) {
            return kBadPointer;
        }
        return Login(c, *block);
    });
}

int32_t qordbcli_SetCode_12(int32_t conn, int32_t length, const char* code) {
    return RunExport("_SetCode@12", [&] {
        Connection& c = Use(conn, Need::Login);
        if (length < 0) {
            return kBadRecordSize;
        }
        if (length > 0 && !code) {
            return kBadPointer;
        }
        c.code.assign(code ? code : "", code ? strnlen(code, static_cast<size_t>(length)) : 0);
        return kOk;
    });
}

int32_t qordbcli_FreeDbHandler_4(int32_t conn) {
    return RunExport("_FreeDbHandler@4", [&] {
        Use(conn, Need::Handle);
        DestroyConnection(conn);  // the session rolls an open transaction back
        return kOk;
    });
}

int32_t qordbcli_Connect_8(int32_t conn, const char* server) {
    return RunExport("_Connect@8", [&] {
        Connection& c = Use(conn, Need::Handle);
        if (!server) {
            return kBadPointer;
        }
        ServerDir(server);
        if (c.state == Connection::State::Created) {
            c.state = Connection::State::Attached;
            c.server = server;
        }
        return kOk;
    });
}

int32_t qordbcli_GetServerTime_8(int32_t conn, int32_t* secondsOut) {
    return RunExport("_GetServerTime@8", [&] {
        Use(conn, Need::Server);
        if (!secondsOut) {
            return kBadPointer;
        }
        int64_t now = ServerTime();
        if (now < INT32_MIN || now > INT32_MAX) {
            return kServerError;
        }
        *secondsOut = static_cast<int32_t>(now);
        return kOk;
    });
}

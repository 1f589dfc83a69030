// Opening databases, their description images, and the server parameters.
#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Rights.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/engine/Transactions.h"

using namespace qordb;

// Checks run in order: a null name gives 10050, an already open id gives 10020, an unknown id
// gives 10017, a name that differs apart from case gives 10003, and an image that does not decode
// gives 10070. The fourth argument is unused.
int32_t qordbcli_OpenDbExA_16(int32_t conn, int32_t dbId, const char* name, uint8_t) {
    return RunExport("_OpenDbExA@16", [&] {
        Connection& c = Use(conn, Need::Login);
        if (!name) {
            return kBadPointer;
        }
        if (c.open.count(dbId)) {
            return kAlreadyOpen;
        }
        auto entry = FindDatabase(*c.sql, dbId);
        if (!entry) {
            return kBadDbId;
        }
        if (!EqualNoCase(entry->name, name)) {
            return kBadDbName;
        }
        auto dict = std::make_shared<Dictionary>();
        if (!DecodeImage(entry->image.data(), entry->image.size(), *dict)) {
            return kDamaged;
        }
        // The image is moved into the OpenDatabase only after it decoded, so a failed open leaves
        // c.open unchanged. The name kept is the stored spelling, not the caller's.
        c.open[dbId] = OpenDatabase{dbId, entry->name, std::move(entry->image), std::move(dict)};
        return kOk;
    });
}

// The image is handed out as a copy that the caller gives back through ReleaseBuffer. On any
// failure, RunExport sets both outputs to null and 0.
int32_t qordbcli_GetDbDescription_16(int32_t conn, int32_t dbId, void** imageOut, int32_t* lenOut) {
    return RunExport(
        "_GetDbDescription@16",
        [&] {
            Connection& c = Use(conn, Need::Login);
            if (!imageOut || !lenOut) {
                return kBadPointer;
            }
            auto it = c.open.find(dbId);
            if (it == c.open.end()) {
                return kDbClosed;
            }
            const std::string& image = it->second.image;
            *imageOut = CopyToBuffer(image.data(), image.size());
            *lenOut = static_cast<int32_t>(image.size());
            return kOk;
        },
        imageOut, lenOut);
}

namespace {

// found tells a missing row apart from a row whose value is empty.
struct Param {
    std::string value;
    bool found = false;
};

// Only the first matching row is read. Callers pass the name already lower-cased.
Param ReadParam(Sql& sql, const std::string& name) {
    auto q = sql.Prepare("SELECT value FROM _si_param WHERE name = ?");
    q->BindText(1, name);
    Param p;
    if (q->Step()) {
        p.value = q->Bytes(0);
        p.found = true;
    }
    return p;
}

// Accepts what ParseInt parses, provided the value is not negative, so "-1" is refused.
bool IsDecimal(std::string_view text) {
    int64_t v;
    return ParseInt(text, v) && v >= 0;
}

}  // namespace

int32_t qordbcli_GetServerParam_12(int32_t conn, const char* name, char** valueOut) {
    return RunExport(
        "_GetServerParam@12",
        [&] {
            Connection& c = Use(conn, Need::Login);
            if (!name || !valueOut) {
                return kBadPointer;
            }
            Param p = ReadParam(*c.sql, AsciiLower(name));
            if (!p.found) {
                return kNoParam;
            }
            *valueOut = static_cast<char*>(CopyToBuffer(p.value.c_str(), p.value.size() + 1));
            return kOk;
        },
        valueOut);
}

int32_t qordbcli_SetServerParam_12(int32_t conn, const char* name, const char* value) {
    return RunExport("_SetServerParam@12", [&] {
        Connection& c = Use(conn, Need::Login);
        if (!name || !value) {
            return kBadPointer;
        }
        if (!IsAdministrator(c)) {
            return kNoRight;
        }
        std::string key = AsciiLower(name);
        std::string_view stored;
        // Only two names can be written. For net_lock, "TRUE", "true" and "1" are stored as "1"
        // and "false" or "0" as "0". For debuglog, a non-negative number is stored as given. Any
        // other name or value gives 10069, even when the row exists.
        if (key == "net_lock") {
            if (EqualNoCase(value, "true") || std::string_view(value) == "1") {
                stored = "1";
            } else if (EqualNoCase(value, "false") || std::string_view(value) == "0") {
                stored = "0";
            } else {
                return kParamReadOnly;
            }
        } else if (key == "debuglog" && IsDecimal(value)) {
            stored = value;
        } else {
            return kParamReadOnly;
        }
        // The write runs in a WriteScope that knows whether a named transaction is open. If Run
        // throws, Commit is not reached. The raw column keeps the caller's text, while value keeps
        // the normalized one.
        WriteScope scope(*c.sql, c.inTransaction);
        c.sql->Prepare("UPDATE _si_param SET value = ?, raw = ? WHERE name = ?")
            ->BindText(1, stored)
            .BindText(2, value)
            .BindText(3, key)
            .Run();
        scope.Commit();
        return kOk;
    });
}

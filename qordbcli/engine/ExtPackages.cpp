// Server extension packages built into the engine. Package and function
// names compare without regard to ASCII case.
//
// "ZkProcess"."xd16": the server parameter "volumeid" as four bytes,
// unsigned little-endian.
// QORDB_TEST_PACKAGE (qordbcli_admin.h): "echo" and "fail", for tests.
#include <cstring>
#include <optional>
#include <string>

#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Maintenance.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/qordbcli_admin.h"

namespace qordb {
namespace {

// Result of one call: `code` is what the export returns, and `bytes`, when set, is copied into a
// buffer handed out through resultOut; empty bytes give a buffer only with evenEmpty.
struct Answer {
    int32_t code = kOk;
    std::optional<std::string> bytes;  // none: no buffer handed out
    bool evenEmpty = false;            // hand out a buffer also for no bytes
};

bool IsPackage(std::string_view name) {
    return EqualNoCase(name, "ZkProcess") || EqualNoCase(name, QORDB_TEST_PACKAGE);
}

// Needs exactly the first row's value to be a whole number in 0..UINT32_MAX, else kServerError
// with no buffer; for example 258 gives the bytes 02 01 00 00.
Answer VolumeId(Connection& c) {
    auto q = c.sql->Prepare("SELECT value FROM _si_param WHERE name = 'volumeid'");
    int64_t volume = 0;
    if (!q->Step() || !ParseInt(q->Bytes(0), volume) || volume < 0 || volume > UINT32_MAX) {
        return Answer{kServerError, std::nullopt, false};
    }
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(static_cast<uint64_t>(volume) >> (8 * i));
    }
    return Answer{kOk, bytes, false};
}

// The first four input bytes, copied in host byte order, become the returned code, and any bytes
// after them come back as the result; an input of exactly four bytes hands out no buffer.
Answer FailAsAsked(std::string_view input) {
    if (input.size() < 4) {
        return Answer{kBadRecordSize, std::nullopt, false};
    }
    int32_t code = 0;
    std::memcpy(&code, input.data(), 4);
    Answer a{code, std::nullopt, false};
    if (input.size() > 4) {
        a.bytes = std::string(input.substr(4));
    }
    return a;
}

// Any package and function pair not matched here, including a test package function other than
// echo or fail, gives kServerError.
Answer Run(Connection& c, std::string_view package, std::string_view function,
           std::string_view input) {
    if (EqualNoCase(package, "ZkProcess") && EqualNoCase(function, "xd16")) {
        return VolumeId(c);
    }
    if (EqualNoCase(package, QORDB_TEST_PACKAGE)) {
        if (EqualNoCase(function, "echo")) {
            return Answer{kOk, std::string(input), false};
        }
        if (EqualNoCase(function, "fail")) {
            return FailAsAsked(input);
        }
    }
    return Answer{kServerError, std::nullopt, false};
}

}  // namespace
}  // namespace qordb

using namespace qordb;

int32_t qordbcli_OpenExtPackage_8(int32_t conn, const char* package) {
    return RunExport("_OpenExtPackage@8", [&] {
        Connection& c = Use(conn, Need::Login);
        if (!package) {
            return kBadPointer;
        }
        if (!IsPackage(package)) {
            return kServerError;
        }
        // Stored upper-cased so that close and call find it whatever case they pass.
        c.packages.insert(AsciiUpper(package));
        return kOk;
    });
}

int32_t qordbcli_CloseExtPackage_8(int32_t conn, const char* package) {
    return RunExport("_CloseExtPackage@8", [&] {
        Connection& c = Use(conn, Need::LoginOnly);
        if (!package) {
            return kBadPointer;
        }
        // Returns kOk whether or not the package was open.
        c.packages.erase(AsciiUpper(package));
        return kOk;
    });
}

// *len is both the input length on entry and the result length on exit, so it is read before the
// outputs are cleared.
int32_t qordbcli_CallExtFnc_24(int32_t conn, const char* package, const char* function,
                               const void* input, void** resultOut, int32_t* len) {
    // A failure may hand out a message buffer, so the outputs are set here
    // rather than cleared by the frame: nothing is handed out unless set below.
    const int32_t inputLen = len ? *len : 0;
    if (resultOut) {
        *resultOut = nullptr;
    }
    if (len) {
        *len = 0;
    }
    return RunExport("_CallExtFnc@24", [&] {
        Connection& c = Use(conn, Need::Login);
        if (!package || !function || !resultOut || !len || inputLen < 0 ||
            (inputLen > 0 && !input)) {
            return kBadPointer;
        }
        // A call needs an earlier successful OpenExtPackage of the same package on this
        // connection.
        if (!c.packages.count(AsciiUpper(package))) {
            return kNotInitialised;
        }
        Answer a;
        if (auto injected = TakeInjectedOutputs(SlotOf("_CallExtFnc@24"))) {
            // Injected outputs bypass Run entirely and set evenEmpty, so even empty injected bytes
            // are handed out as a buffer.
            a = Answer{kOk, injected->bytes, true};
        } else {
            // Input can be null here only when inputLen is 0, which gives an empty view.
            std::string_view in(static_cast<const char*>(input),
                                input ? static_cast<size_t>(inputLen) : 0);
            a = Run(c, package, function, in);
        }
        // A buffer is handed out even when a.code is a failure, as fail returns its trailing bytes
        // alongside its code.
        if (a.bytes && (a.evenEmpty || !a.bytes->empty())) {
            *resultOut = CopyToBuffer(a.bytes->data(), a.bytes->size());
            *len = static_cast<int32_t>(a.bytes->size());
        }
        return a.code;
    });
}

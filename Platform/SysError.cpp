/*
 * Maps error codes to the system's message texts, translating socket codes of the original
 * platform to errno values through a table first. The last system error itself is simply errno. A
 * hook installed by ScopedSysTextFailure can force a lookup to fail with a chosen error before any
 * translation happens.
 */
#include "Platform/SysError.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Socket error codes of the original platform and the errno values whose
// texts they share.
struct SocketCode {
    int32_t code;
    int err;
};
constexpr SocketCode kSocketCodes[] = {
    {10004, EINTR},           {10009, EBADF},        {10013, EACCES},
    {10014, EFAULT},          {10022, EINVAL},       {10024, EMFILE},
    {10035, EWOULDBLOCK},     {10036, EINPROGRESS},  {10037, EALREADY},
    {10038, ENOTSOCK},        {10039, EDESTADDRREQ}, {10040, EMSGSIZE},
    {10041, EPROTOTYPE},      {10042, ENOPROTOOPT},  {10043, EPROTONOSUPPORT},
    {10044, ESOCKTNOSUPPORT}, {10045, EOPNOTSUPP},   {10046, EPFNOSUPPORT},
    {10047, EAFNOSUPPORT},    {10048, EADDRINUSE},   {10049, EADDRNOTAVAIL},
    {10050, ENETDOWN},        {10051, ENETUNREACH},  {10052, ENETRESET},
    {10053, ECONNABORTED},    {10054, ECONNRESET},   {10055, ENOBUFS},
    {10056, EISCONN},         {10057, ENOTCONN},     {10058, ESHUTDOWN},
    {10059, ETOOMANYREFS},    {10060, ETIMEDOUT},    {10061, ECONNREFUSED},
    {10062, ELOOP},           {10063, ENAMETOOLONG}, {10064, EHOSTDOWN},
    {10065, EHOSTUNREACH},    {10066, ENOTEMPTY},    {10067, EUSERS},
    {10068, EUSERS},          {10069, EDQUOT},       {10070, ESTALE},
    {10071, EREMOTE},         {11001, EHOSTUNREACH}, {11002, EAGAIN},
    {11003, EHOSTUNREACH},    {11004, ENODATA},
};

SysTextFailureHook& Hook() {
    static SysTextFailureHook hook;
    return hook;
}

}  // namespace

int32_t GetLastError() {
    return errno;
}
void SetLastError(int32_t code) {
    errno = code;
}

bool SystemErrorText(int32_t code, std::string& out) {
    if (Hook()) {
        // A nonzero answer from the hook ends the call as a failure with that value in errno, and
        // out is left untouched.
        if (int32_t last = Hook()(code)) {
            errno = last;
            return false;
        }
    }
    int err = code;
    // A code inside the socket range but missing from the table keeps err at -1 and fails below;
    // 10035, for example, becomes EWOULDBLOCK.
    if (code >= 10004 && code <= 11004) {
        err = -1;
        for (const SocketCode& s : kSocketCodes)
            if (s.code == code)
                err = s.err;
    }
    if (err <= 0 || err >= 4096) {
        errno = EINVAL;
        return false;
    }
    char buf[512];
    // GNU strerror_r returns the text (possibly not in buf).
    const char* text = strerror_r(err, buf, sizeof buf);
    // glibc answers unknown values with "Unknown error N" instead of failing, so that prefix is
    // treated as no text at all.
    if (!text || std::strncmp(text, "Unknown error", 13) == 0) {
        errno = EINVAL;
        return false;
    }
    out = text;
    out += "\r\n";
    return true;
}

// The old hook is moved out before the new one goes in, and the destructor puts it back, so nested
// scopes restore correctly when they end in reverse order of creation.
ScopedSysTextFailure::ScopedSysTextFailure(SysTextFailureHook hook) : previous_(std::move(Hook())) {
    Hook() = std::move(hook);
}

ScopedSysTextFailure::~ScopedSysTextFailure() {
    Hook() = std::move(previous_);
}

}  // namespace platform

// System error codes and texts. Codes are errno values; the "last system
// error" is errno, read and set through these helpers so call sites say what
// they mean.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Code the string loaders report for a text that is not in the table.
inline constexpr int32_t kErrStringNotFound = 42;  // ENOMSG
// Code for a module name that is not registered.
inline constexpr int32_t kErrModuleNotFound = 2;  // ENOENT

int32_t GetLastError();
void SetLastError(int32_t code);

// The system's text for `code` with the trailing "\r\n" system texts carry.
// False (and errno set to EINVAL) when the system has no text for it: glibc's
// "Unknown error N" counts as none. Socket codes 10004-11004 map to the
// matching errno's text.
bool SystemErrorText(int32_t code, std::string& out);

// ---- failure injection -------------------------------------------------

// Returns the last error a text lookup of `code` shall fail with, or 0 to
// let it run.
using SysTextFailureHook = std::function<int32_t(int32_t code)>;

// Installs a hook on SystemErrorText for the lifetime of the object (tests
// only), so the fallbacks for codes without a text can be reached.
class ScopedSysTextFailure {
  public:
    explicit ScopedSysTextFailure(SysTextFailureHook hook);
    ~ScopedSysTextFailure();
    ScopedSysTextFailure(const ScopedSysTextFailure&) = delete;
    ScopedSysTextFailure& operator=(const ScopedSysTextFailure&) = delete;

  private:
    SysTextFailureHook previous_;
};

}  // namespace platform

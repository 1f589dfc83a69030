// System error codes and texts. Codes are errno values; the "last system
// error" is errno, read and set through these helpers so call sites say what
// they mean.
#pragma once

#include <cstdint>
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

}  // namespace platform

// Process facts: the program's file, its folder, host name and process id.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Absolute path of the running program ("" when it cannot be read).
std::string ExecutablePath();
// The folder of the running program, without a trailing '/'.
std::string ExecutableDir();
// The host name, the stand-in for the computer name.
std::string ComputerName();
uint32_t ProcessId();

}  // namespace platform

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

// The process exit status for a program's result code. The system keeps only
// the low 8 bits (-1 is seen as 255, 10014 as 30); a non-zero code whose low 8
// bits are 0 would read as success, so it gives 1.
int ExitStatus(int32_t code);

}  // namespace platform

// The one check for names that become registry keys, files or paths
// (service, server and database names, description-file names).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// True when `name` is not empty and holds no '/', '\\', "..", and no control
// character (bytes 0-31 and 127). A `maxLen` above 0 also limits the length,
// for names copied into fixed fields (31 for a 32-byte field).
bool IsSafeName(std::string_view name, size_t maxLen = 0);

}  // namespace platform

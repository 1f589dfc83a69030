/*
 * Checks a name byte by byte, without decoding it, before it becomes a key, file or path.
 */
#include "Platform/NameCheck.h"

namespace platform {

bool IsSafeName(std::string_view name, size_t maxLen) {
    if (name.empty() || (maxLen > 0 && name.size() > maxLen))
        return false;
    // Any "..", even inside a name such as "a..b", is refused, not only a whole ".." component.
    if (name.find("..") != std::string_view::npos)
        return false;
    for (unsigned char c : name) {
        // The bytes are read as unsigned, so bytes 128-255 pass.
        if (c == '/' || c == '\\' || c < 32 || c == 127)
            return false;
    }
    return true;
}

}  // namespace platform

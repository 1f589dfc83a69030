#include "Platform/Process.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string ExecutablePath() {
    std::vector<char> buf(PATH_MAX + 1);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return "";
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

std::string ExecutableDir() {
    std::string p = ExecutablePath();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

std::string ComputerName() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        return "";
    return buf;
}

uint32_t ProcessId() {
    return static_cast<uint32_t>(getpid());
}

int ExitStatus(int32_t code) {
    int low = static_cast<int>(static_cast<uint32_t>(code) & 0xFFu);
    return code != 0 && low == 0 ? 1 : low;
}

}  // namespace platform

#include "Platform/Process.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Platform/Wipe.h"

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

namespace {

// The command line KeepCommandLine copied: argc, and argv's pointers
// followed by the arguments' bytes in one block (null: none kept).
int keptArgc = 0;
char** keptArgv = nullptr;

}  // namespace

bool EveryArgument(const char*, const char*) {
    return true;
}

void KeepCommandLine(int argc, char** argv, SecretArgument secret) {
    if (argc <= 0 || !argv || keptArgv)
        return;
    size_t bytes = 0;
    for (int i = 0; i < argc; ++i)
        bytes += (argv[i] ? strlen(argv[i]) : 0) + 1;
    const size_t pointers = (static_cast<size_t>(argc) + 1) * sizeof(char*);
    auto** copy = static_cast<char**>(malloc(pointers + bytes));
    if (!copy)
        return;
    char* at = reinterpret_cast<char*>(copy) + pointers;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        const size_t size = strlen(arg) + 1;
        memcpy(at, arg, size);
        copy[i] = at;
        at += size;
    }
    copy[argc] = nullptr;
    keptArgc = argc;
    keptArgv = copy;
    // Judged on the copy, which keeps each argument before it as it was.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && secret(copy[i], i > 1 ? copy[i - 1] : nullptr))
            WipeBytes(argv[i], strlen(argv[i]));
}

CommandLine KeptCommandLine(int argc, char** argv) {
    if (keptArgv)
        return {keptArgc, keptArgv};
    return {argc, argv};
}

void OpenClosedStandardFiles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // Read-only: a write to it fails as on the closed descriptor.
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void StartProgram(int argc, char** argv, SecretArgument secret) {
    // Blanked before the process is made non-dumpable: whoever sees that
    // change sees the command line blanked already. Neither opens a file.
    KeepCommandLine(argc, argv, secret);
    KeepFromCoreDumps();
    OpenClosedStandardFiles();
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform

// A library the end-to-end tests preload into a program they run
// (LD_PRELOAD), with a file named by QOR_START_PROBE. Its initialiser runs
// before every initialiser of the program itself (only the program's
// pre-initialisation array comes earlier) and writes there whether the
// process was dumpable then: "dumpable N\n". As the process ends, it adds
// what the process's command line reads then: "cmdline " and the bytes of
// /proc/self/cmdline.
//
// With QOR_PROBE_NO_CONVERTER_TO set to a code set, opening a converter to
// it (iconv_open) fails as it does when memory has run out (ENOMEM).
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int probe = -1;

void Put(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(probe, bytes, length);
        if (n <= 0)
            return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

[[gnu::constructor]] void AtStart() {
    const char* path = std::getenv("QOR_START_PROBE");
    if (!path || !*path)
        return;
    probe = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (probe < 0)
        return;
    char line[] = "dumpable ?\n";
    line[9] = static_cast<char>('0' + prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    Put(line, std::strlen(line));
}

[[gnu::destructor]] void AtEnd() {
    if (probe < 0)
        return;
    Put("cmdline ", 8);
    int cmdline = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t n;
    while (cmdline >= 0 && (n = read(cmdline, buffer, sizeof buffer)) > 0)
        Put(buffer, static_cast<size_t>(n));
    if (cmdline >= 0)
        close(cmdline);
    close(probe);
    probe = -1;
}

}  // namespace

extern "C" iconv_t iconv_open(const char* to, const char* from) {
    const char* refused = std::getenv("QOR_PROBE_NO_CONVERTER_TO");
    if (refused && to && std::strcmp(refused, to) == 0) {
        errno = ENOMEM;
        return reinterpret_cast<iconv_t>(-1);
    }
    using Open = iconv_t (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "iconv_open"));
    return next ? next(to, from) : reinterpret_cast<iconv_t>(-1);
}

// A library the end-to-end tests preload into a program they run
// (LD_PRELOAD), with a file named by QOR_START_PROBE. Its initialiser runs
// before every initialiser of the program itself (only the program's
// pre-initialisation array comes earlier) and writes there whether the
// process was dumpable then: "dumpable N\n". As the process ends, it adds
// what the process's command line reads then: "cmdline " and the bytes of
// /proc/self/cmdline.
//
// With QOR_PROBE_NO_CONVERTER_TO set to a code set, opening a converter to
// it (iconv_open) fails with the error number QOR_PROBE_CONVERTER_ERRNO
// gives: by default ENOMEM, as when memory has run out; EINVAL (22), for one,
// as when the converters' module list cannot be mapped.
//
// With QOR_PROBE_READS_OF set to a file, the reads of that file (read, pread
// and pread64 on a descriptor open on it) are counted from the program's
// first initialiser on: QOR_PROBE_READ_TRACE names a file each appends
// "read <n>\n" to (opened to append, so lines that another writer appends
// there, the client library's QORDB_FAULT_TRACE for one, keep their order
// with them), and with QOR_PROBE_FAIL_READ=<n> the n-th fails with EIO,
// reading nothing, as a failing disk's read does.
//
// With QOR_PROBE_NO_MEMORY_AFTER set to the name of an exception type as
// std::type_info::name gives it ("11DbDescError", "St16invalid_argument"),
// memory runs out once an exception of that type is thrown: from then on
// every allocation through the global operator new (and new[]) fails, with
// std::bad_alloc, or null for the nothrow forms, as the handling of that
// failure, its report included, goes on. Until then they are the next
// library's (the sanitizers' or the C++ library's).
//
// With QOR_PROBE_NO_SHARED_MAPS set, every shared mapping of a file (mmap
// with MAP_SHARED, a write-ahead log's index for one) fails with ENOMEM, as
// when the process's address space is full.

// The reads are defined here, not wrapped by the C library's checks.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>

namespace {

int probe = -1;

// The file whose reads are counted (none while `watched` is false), the
// reads so far, the one that fails (0: none), where each is traced (-1: not).
bool watched = false;
dev_t watchedDevice = 0;
ino_t watchedInode = 0;
long reads = 0;
long failingRead = 0;
int readTrace = -1;

void WatchReads() {
    const char* path = std::getenv("QOR_PROBE_READS_OF");
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0)
        return;
    watchedDevice = st.st_dev;
    watchedInode = st.st_ino;
    if (const char* nth = std::getenv("QOR_PROBE_FAIL_READ"))
        failingRead = std::atol(nth);
    if (const char* trace = std::getenv("QOR_PROBE_READ_TRACE"); trace && *trace)
        readTrace = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    watched = true;
}

// Whether a read of `fd` is to fail; counts and traces a read of the file.
bool ReadFails(int fd) {
    struct stat st;
    if (!watched || fstat(fd, &st) != 0 || st.st_dev != watchedDevice || st.st_ino != watchedInode)
        return false;
    ++reads;
    if (readTrace >= 0) {
        char line[32] = "read ";
        char digits[20];
        size_t n = 0;
        for (long left = reads; left > 0; left /= 10)
            digits[n++] = static_cast<char>('0' + left % 10);
        size_t at = std::strlen(line);
        while (n > 0)
            line[at++] = digits[--n];
        line[at++] = '\n';
        [[maybe_unused]] ssize_t written = write(readTrace, line, at);
    }
    if (reads != failingRead)
        return false;
    errno = EIO;
    return true;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether memory has run out: an exception of the type named was thrown.
bool memoryGone = false;

using New = void* (*)(std::size_t);
using NewOrNull = void* (*)(std::size_t, const std::nothrow_t&) noexcept;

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
    WatchReads();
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
        const char* error = std::getenv("QOR_PROBE_CONVERTER_ERRNO");
        errno = error && *error ? std::atoi(error) : ENOMEM;
        return reinterpret_cast<iconv_t>(-1);
    }
    using Open = iconv_t (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "iconv_open"));
    return next ? next(to, from) : reinterpret_cast<iconv_t>(-1);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    if (ReadFails(fd))
        return -1;
    return next(fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    if (ReadFails(fd))
        return -1;
    return next(fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    if (ReadFails(fd))
        return -1;
    return next(fd, buffer, count, offset);
}

namespace {

// Whether a mapping is refused: a shared mapping of a file, with
// QOR_PROBE_NO_SHARED_MAPS set.
bool MapRefused(int flags, int fd) {
    // Asked at every call: the sanitizers' runtime maps memory before the
    // environment can be read.
    if (fd < 0 || !(flags & MAP_SHARED) || !std::getenv("QOR_PROBE_NO_SHARED_MAPS"))
        return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" void* mmap(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
    static const auto next = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    return MapRefused(flags, fd) ? MAP_FAILED : next(at, length, protection, flags, fd, offset);
}

extern "C" void* mmap64(void* at, size_t length, int protection, int flags, int fd,
                        off64_t offset) {
    static const auto next = Next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
    return MapRefused(flags, fd) ? MAP_FAILED : next(at, length, protection, flags, fd, offset);
}

void* operator new(std::size_t size) {
    static const auto next = Next<New>("_Znwm");
    if (memoryGone)
        throw std::bad_alloc();
    return next(size);
}

void* operator new[](std::size_t size) {
    static const auto next = Next<New>("_Znam");
    if (memoryGone)
        throw std::bad_alloc();
    return next(size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    static const auto next = Next<NewOrNull>("_ZnwmRKSt9nothrow_t");
    return memoryGone ? nullptr : next(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    static const auto next = Next<NewOrNull>("_ZnamRKSt9nothrow_t");
    return memoryGone ? nullptr : next(size, tag);
}

// The C++ library's throw, seen first: it names the type thrown.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const auto next = Next<Throw>("__cxa_throw");
    const char* const runsOutAfter = std::getenv("QOR_PROBE_NO_MEMORY_AFTER");
    if (runsOutAfter && type && std::strcmp(type->name(), runsOutAfter) == 0)
        memoryGone = true;
    next(object, type, destroy);
    std::abort();  // the C++ library's throw does not come back
}
}  // namespace __cxxabiv1

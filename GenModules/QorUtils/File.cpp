/*
 * Implements File on the platform layer. Descriptors are opened from a mode character or from a
 * mode text parsed letter by letter. Every read and write goes through Transfer, which locks
 * exactly the bytes it touches, makes the positioned platform call and unlocks them. SizeOf caps
 * sizes one below the 32-bit failure value, and GetSize, Append, AppendLocked and Rewind all get
 * their sizes through it. Errors are errno values, raised as QorExceptSys when a throw flag is
 * set.
 */
#include "GenModules/QorUtils/File.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <vector>

#include "Platform/FileSys.h"
#include "Platform/NameCheck.h"

namespace {

// The largest size a file may have: 0xFFFFFFFF itself is the failure value.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFE;

// A name the 260-byte name field can hold: refused, never cut.
int32_t CheckName(const std::string& name) {
    if (name.size() > platform::kMaxFileName)
        return ENAMETOOLONG;
    // An embedded zero byte would make the system see a shorter name than the one stored, so the
    // name is refused with EINVAL.
    if (name.find('\0') != std::string::npos)
        return EINVAL;
    return 0;
}

// An empty name gives no message arguments rather than one empty argument.
StrVector ArgsOf(const std::string& name) {
    return name.empty() ? StrVector() : StrVector(name);
}

[[noreturn]] void ThrowSys(int32_t err, const ExceptLocation& where, const StrVector& args) {
    throw QorExceptSys(err, where, args, nullptr);
}

struct ModeRequest {
    uint32_t access = 0;
    platform::FileShare share = platform::FileShare::None;
    platform::Disposition disposition = platform::Disposition::None;
};

// The mode text, letter by letter: a letter acts only when the disposition
// chosen so far allows it, and '+' counts only right after a letter.
ModeRequest ParseMode(const std::string& mode) {
    using platform::Disposition;
    constexpr uint32_t kRead = platform::kAccessRead, kWrite = platform::kAccessWrite;
    ModeRequest m;
    for (size_t i = 0; i < mode.size(); ++i) {
        // This looks ahead one character. The '+' itself then falls to default and is ignored, so
        // "R+" reads and writes, while "+R" only reads.
        const bool plus = i + 1 < mode.size() && mode[i + 1] == '+';
        switch (mode[i]) {
            case 'R':
                // Once 'W' has chosen CreateAlways, a later 'R' or 'w' changes nothing: "WR" stays
                // create-or-empty and write-only.
                if (m.disposition == Disposition::CreateAlways)
                    break;
                m.disposition = Disposition::OpenAlways;
                m.access |= kRead | (plus ? kWrite : 0);
                break;
            case 'W':
                m.disposition = Disposition::CreateAlways;
                // Without '+', write access drops any read access an earlier letter added: "RW"
                // ends with write access only and CreateAlways.
                m.access = plus ? (m.access | kWrite | kRead) : ((m.access | kWrite) & ~kRead);
                break;
            case 'r':
                // 'r' acts only when no disposition or OpenExisting is chosen, so "Rr" keeps
                // OpenAlways.
                if (m.disposition == Disposition::CreateAlways ||
                    m.disposition == Disposition::CreateNew ||
                    m.disposition == Disposition::OpenAlways)
                    break;
                m.disposition = Disposition::OpenExisting;
                m.access |= kRead | (plus ? kWrite : 0);
                break;
            case 'w':
                if (m.disposition == Disposition::CreateAlways)
                    break;
                m.disposition = Disposition::CreateNew;
                m.access = plus ? (m.access | kWrite | kRead) : ((m.access | kWrite) & ~kRead);
                break;
            case 's':
                m.share = platform::FileShare::Shared;
                break;
            default:
                break;
        }
    }
    return m;
}

}  // namespace

// ---- File --------------------------------------------------------------------

File::File(const std::string& name, char mode, bool throwFlag) {
    Open(name, mode, throwFlag);
}

File::File(const std::string& name, const std::string& mode, bool makeDirs, bool throwFlag) {
    OpenMode(name, mode, makeDirs, throwFlag);
}

File::~File() noexcept(false) {
    if (fd_ < 0)
        return;
    const bool ok = platform::CloseFile(fd_);
    // errno is read right after the close, before anything else can change it.
    const int32_t err = errno;
    fd_ = -1;
    // Throwing during stack unwinding would terminate the program, so a close error is dropped
    // while another exception propagates.
    if (!ok && std::uncaught_exceptions() == 0)
        ThrowSys(err, QOR_HERE, NameArgs());
}

StrVector File::NameArgs() const {
    return ArgsOf(name_);
}

int File::OpenHandle(const std::string& name, char mode, bool throwFlag) {
    int32_t err = CheckName(name);
    int fd = -1;
    if (err == 0) {
        // Only 'w' asks for write access and may create the file. Any other character opens an
        // existing file read-only. Both forms share the file.
        const bool rw = mode == 'w';
        fd = platform::CreateFile(
            name, rw ? platform::kAccessRead | platform::kAccessWrite : platform::kAccessRead,
            platform::FileShare::Shared,
            rw ? platform::Disposition::OpenAlways : platform::Disposition::OpenExisting);
        if (fd < 0)
            err = errno;
    }
    if (err != 0 && throwFlag)
        ThrowSys(err, QOR_HERE, ArgsOf(name));
    return fd;
}

int File::OpenHandle(const std::string& name, const std::string& mode, bool makeDirs,
                     bool throwFlag) {
    int32_t err = CheckName(name);
    int fd = -1;
    if (err == 0) {
        const ModeRequest m = ParseMode(mode);
        // Directories are made only when the mode writes. MakeDirs' result is not checked here;
        // without the throw flag, CreateFile's outcome decides the result.
        if (makeDirs && (m.access & platform::kAccessWrite)) {
            const std::string dir = GetDirectory(name, false, false);
            if (!DirExists(dir, false))
                MakeDirs(dir, throwFlag);
        }
        fd = platform::CreateFile(name, m.access, m.share, m.disposition);
        if (fd < 0)
            err = errno;
    }
    if (err != 0 && throwFlag)
        ThrowSys(err, QOR_HERE, ArgsOf(name));
    return fd;
}

bool File::Open(const std::string& name, char mode, bool throwFlag) {
    Close(false);
    name_.clear();
    fd_ = OpenHandle(name, mode, throwFlag);
    writable_ = mode == 'w';
    // The name is stored even after a failed open, as long as CheckName accepts it, so NameArgs
    // and Truncate can still use it.
    if (CheckName(name) == 0)
        name_ = name;
    return IsValid();
}

bool File::OpenMode(const std::string& name, const std::string& mode, bool makeDirs,
                    bool throwFlag) {
    Close(false);
    name_.clear();
    fd_ = OpenHandle(name, mode, makeDirs, throwFlag);
    if (!IsValid())
        return false;
    // writable_ is the last argument of every LockRange call, in Transfer and in Rewind.
    writable_ = ParseMode(mode).access & platform::kAccessWrite;
    name_ = name;
    return true;
}

bool File::Close(bool throwFlag) {
    if (fd_ < 0)
        return true;
    const bool ok = platform::CloseFile(fd_);
    const int32_t err = errno;
    // The descriptor is gone either way; never close it a second time.
    fd_ = -1;
    if (ok) {
        name_.clear();
        return true;
    }
    if (throwFlag)
        ThrowSys(err, QOR_HERE, NameArgs());
    return false;
}

bool File::Truncate() {
    // Any open descriptor is closed with its result ignored. CreateAlways then empties the file
    // named by name_, and writable_ is set even when the reopen failed.
    if (fd_ >= 0)
        platform::CloseFile(fd_);
    fd_ = platform::CreateFile(name_, platform::kAccessRead | platform::kAccessWrite,
                               platform::FileShare::Shared, platform::Disposition::CreateAlways);
    writable_ = true;
    return IsValid();
}

bool File::SizeOf(uint32_t& size, int32_t& err) const {
    uint64_t s = 0;
    if (!platform::FileSize(fd_, s)) {
        err = errno;
        return false;
    }
    // Keeping 0xFFFFFFFF free lets it serve as kInvalid. A file of 0x100000000 bytes gives EFBIG.
    if (s > kMaxFileSize) {
        err = EFBIG;
        return false;
    }
    size = static_cast<uint32_t>(s);
    return true;
}

uint32_t File::GetSize(bool throwFlag) {
    if (fd_ < 0)
        return 0;
    uint32_t size = 0;
    int32_t err = 0;
    if (SizeOf(size, err))
        return size;
    if (throwFlag)
        ThrowSys(err, QOR_HERE, NameArgs());
    return kInvalid;
}

int32_t File::Transfer(bool write, void* buffer, uint32_t count, uint32_t offset, uint32_t* done) {
    if (done)
        *done = 0;
    if (fd_ < 0)
        return EBADF;
    // This is checked in 64 bits so the sum cannot wrap: offset 0xFFFFFF00 plus count 0x200 is
    // 0x100000100, which is above the limit, so the result is EFBIG.
    if (write && uint64_t{offset} + count > kMaxFileSize)
        return EFBIG;
    // A zero length would lock to the end of the file.
    if (count > 0 && !platform::LockRange(fd_, offset, count, writable_))
        return errno;
    size_t n = 0;
    const bool ok = write ? platform::WriteFileAt(fd_, buffer, count, offset, n)
                          : platform::ReadFileAt(fd_, buffer, count, offset, n);
    // errno is captured before UnlockRange can overwrite it. An unlock failure is reported only
    // when the transfer itself succeeded.
    int32_t err = ok ? 0 : errno;
    if (ok && done)
        *done = static_cast<uint32_t>(n);
    if (count > 0 && !platform::UnlockRange(fd_, offset, count) && err == 0)
        err = errno;
    return err;
}

int32_t File::ReadAt(void* buffer, uint32_t count, uint32_t offset, uint32_t* read,
                     bool throwFlag) {
    int32_t err = Transfer(false, buffer, count, offset, read);
    if (err != 0 && throwFlag)
        ThrowSys(err, QOR_HERE, NameArgs());
    return err;
}

int32_t File::WriteAt(const void* buffer, uint32_t offset, uint32_t count, uint32_t* written,
                      bool throwFlag) {
    // Transfer takes one non-const buffer for both directions.
    int32_t err = Transfer(true, const_cast<void*>(buffer), count, offset, written);
    if (err != 0 && throwFlag)
        ThrowSys(err, QOR_HERE, NameArgs());
    return err;
}

int32_t File::Append(const void* buffer, uint32_t count, uint32_t* written, bool throwFlag) {
    if (written)
        *written = 0;
    uint32_t size = 0;
    int32_t err = fd_ < 0 ? EBADF : 0;
    // The size from SizeOf becomes the write offset. If the size cannot be read, err holds
    // SizeOf's code and nothing is written.
    if (err == 0 && SizeOf(size, err))
        err = WriteAt(buffer, size, count, written, false);
    if (err != 0 && throwFlag)
        ThrowSys(err, QOR_HERE, NameArgs());
    return err;
}

uint32_t File::ReadLocked(void* buffer, uint32_t count, uint32_t offset) {
    uint32_t read = 0;
    // Every error is folded into 0 bytes read.
    return Transfer(false, buffer, count, offset, &read) == 0 ? read : 0;
}

uint32_t File::AppendLocked(const void* buffer, uint32_t count) {
    uint32_t size = 0;
    int32_t err = 0;
    if (fd_ < 0 || !SizeOf(size, err))
        return kInvalid;
    // The result is the offset the data was written at, so appending to a 100-byte file returns
    // 100.
    return Transfer(true, const_cast<void*>(buffer), count, size, nullptr) == 0 ? size : kInvalid;
}

uint32_t File::Rewind(bool throwFlag) {
    if (fd_ < 0)
        return kInvalid;
    uint32_t size = 0;
    int32_t err = 0;
    uint32_t result = kInvalid;
    if (SizeOf(size, err)) {
        // File has no position to reset. Rewind only checks that the whole file can be locked,
        // then unlocks it at once. An empty file takes no lock, because a zero length would lock
        // to the end of the file.
        if (size == 0 || platform::LockRange(fd_, 0, size, writable_)) {
            result = 0;
            // result stays 0 even when the unlock fails; only err, and with the flag an exception,
            // reports that failure.
            if (size > 0 && !platform::UnlockRange(fd_, 0, size))
                err = errno;
        } else {
            err = errno;
        }
    }
    if (err != 0 && throwFlag)
        ThrowSys(err, QOR_HERE, NameArgs());
    return result;
}

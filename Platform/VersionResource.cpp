/*
 * Reads version data embedded in an ELF executable and answers queries on it. Load opens the file,
 * ReadVersionSection finds the named PROGBITS section through the section headers, and Parse
 * decodes the blob into fixed version words plus key/value strings for each translation. Every
 * read goes through ReadAt, which bounds it by the file size, and counts and lengths taken from
 * the file are capped before memory is allocated. Parse builds into a fresh object and assigns it
 * only on success, so a failed Load or Parse leaves a default, unloaded VersionInfo.
 */
#include "Platform/VersionResource.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/Locales.h"

namespace platform {

namespace {

// Version data larger than this is not a version resource.
constexpr uint64_t kMaxBlobSize = 1 << 20;
constexpr char kMagic[8] = {'Q', 'O', 'R', 'V', 'E', 'R', 'S', '1'};

// Closes the descriptor when it goes out of scope, which covers each early return in Load.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads exactly `size` bytes at `offset` that lie inside a file of `fileSize` bytes.
bool ReadAt(int fd, uint64_t fileSize, uint64_t offset, void* out, uint64_t size) {
    // Comparing size with fileSize - offset avoids the overflow that offset + size could cause.
    if (offset > fileSize || size > fileSize - offset) {
        errno = EINVAL;
        return false;
    }
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        // A read interrupted by a signal is retried; a zero-byte read means the file ended early
        // and is reported as EINVAL.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EINVAL;
            return false;
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

// The bytes of the version section of a 64-bit little-endian ELF file.
bool ReadVersionSection(int fd, uint64_t fileSize, std::string& out) {
    Elf64_Ehdr eh;
    if (!ReadAt(fd, fileSize, 0, &eh, sizeof eh))
        return false;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr) ||
        eh.e_shoff == 0) {
        errno = ENOEXEC;
        return false;
    }
    uint64_t count = eh.e_shnum;
    uint32_t namesIndex = eh.e_shstrndx;
    if (count == 0 || namesIndex == SHN_XINDEX) {
        // Large counts live in the first section header.
        Elf64_Shdr first;
        if (!ReadAt(fd, fileSize, eh.e_shoff, &first, sizeof first))
            return false;
        if (count == 0)
            count = first.sh_size;
        if (namesIndex == SHN_XINDEX)
            namesIndex = first.sh_link;
    }
    // Bounding count by how many headers the file could hold keeps the vector below from growing
    // beyond the file size.
    if (count == 0 || count > fileSize / sizeof(Elf64_Shdr) || namesIndex >= count) {
        errno = ENOEXEC;
        return false;
    }
    std::vector<Elf64_Shdr> sections(count);
    if (!ReadAt(fd, fileSize, eh.e_shoff, sections.data(), count * sizeof(Elf64_Shdr)))
        return false;
    const Elf64_Shdr& namesHeader = sections[namesIndex];
    if (namesHeader.sh_type != SHT_STRTAB || namesHeader.sh_size > kMaxBlobSize * 16) {
        errno = ENOEXEC;
        return false;
    }
    std::string names(namesHeader.sh_size, '\0');
    if (!ReadAt(fd, fileSize, namesHeader.sh_offset, names.data(), names.size()))
        return false;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= names.size() || s.sh_type != SHT_PROGBITS)
            continue;
        if (names.size() - s.sh_name < sizeof kVersionSectionName ||
            std::memcmp(names.data() + s.sh_name, kVersionSectionName,
                        sizeof kVersionSectionName) != 0)
            continue;
        // An oversized matching section ends the search at once with ENODATA; no later section of
        // the same name is tried.
        if (s.sh_size > kMaxBlobSize)
            break;
        out.assign(s.sh_size, '\0');
        return ReadAt(fd, fileSize, s.sh_offset, out.data(), out.size());
    }
    errno = ENODATA;
    return false;
}

class Reader {
  public:
    Reader(const unsigned char* p, size_t size) : p_(p), size_(size) {}
    bool U16(uint16_t& v) {
        // Parse ensures size_ is at least the 12 bytes that pos_ starts past, and each read checks
        // the remaining length before advancing, so size_ - pos_ never wraps.
        if (size_ - pos_ < 2)
            return false;
        v = static_cast<uint16_t>(p_[pos_] | p_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (size_ - pos_ < 4)
            return false;
        v = 0;
        // Little-endian: the byte at pos_ + 3 ends up highest, so bytes 01 00 00 00 give 1.
        for (int i = 3; i >= 0; --i)
            v = v << 8 | p_[pos_ + static_cast<size_t>(i)];
        pos_ += 4;
        return true;
    }
    bool Text(std::string& s) {
        const void* end = std::memchr(p_ + pos_, 0, size_ - pos_);
        if (!end)
            return false;
        size_t n = static_cast<size_t>(static_cast<const unsigned char*>(end) - (p_ + pos_));
        s.assign(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n + 1;
        return true;
    }

  private:
    const unsigned char* p_;
    size_t size_;
    size_t pos_ = 12;  // after the magic and the size
};

}  // namespace

bool VersionInfo::Parse(const void* data, size_t size) {
    *this = VersionInfo();
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t total = 0;
    // Bytes 8..11 hold the total length, little-endian. Reads stop at total rather than size, so
    // trailing bytes are ignored; a total above size is rejected.
    if (size >= 12)
        total = static_cast<uint32_t>(p[8] | p[9] << 8 | p[10] << 16) | static_cast<uint32_t>(p[11])
                                                                            << 24;
    if (size < 12 || std::memcmp(p, kMagic, sizeof kMagic) != 0 || total < 12 || total > size) {
        errno = EINVAL;
        return false;
    }
    Reader in(p, total);
    VersionInfo read;
    uint32_t* fixed[] = {&read.fixed_.fileVersionMS,    &read.fixed_.fileVersionLS,
                         &read.fixed_.productVersionMS, &read.fixed_.productVersionLS,
                         &read.fixed_.fileFlags,        &read.fixed_.fileOS,
                         &read.fixed_.fileType,         &read.fixed_.fileSubtype};
    bool ok = true;
    for (uint32_t* w : fixed)
        ok = ok && in.U32(*w);
    uint32_t translations = 0;
    // Each translation needs at least 8 bytes and each string pair at least 2, so counts above
    // total/8 or total/2 cannot be met and are rejected before any looping.
    ok = ok && in.U32(translations) && translations <= total / 8;
    for (uint32_t t = 0; ok && t < translations; ++t) {
        VersionTranslation tr;
        uint32_t strings = 0;
        // Translation layout: a u16 language, a u16 code page and a u32 string count, then that
        // many NUL-terminated key and value pairs.
        ok = in.U16(tr.language) && in.U16(tr.codePage) && in.U32(strings) && strings <= total / 2;
        for (uint32_t s = 0; ok && s < strings; ++s) {
            Entry e{tr, {}, {}};
            ok = in.Text(e.key) && in.Text(e.value);
            if (ok)
                read.strings_.push_back(std::move(e));
        }
        // A translation with no strings is still recorded.
        if (ok)
            read.translations_.push_back(tr);
    }
    if (!ok) {
        errno = EINVAL;
        return false;
    }
    read.loaded_ = true;
    *this = std::move(read);
    return true;
}

bool VersionInfo::Load(const std::string& path) {
    *this = VersionInfo();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A failed open or fstat leaves its own errno.
    if (fd.get() < 0)
        return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    std::string blob;
    if (!ReadVersionSection(fd.get(), static_cast<uint64_t>(st.st_size), blob))
        return false;
    return Parse(blob.data(), blob.size());
}

bool VersionInfo::QueryString(VersionTranslation translation, std::string_view key,
                              std::string& out) const {
    // Linear search: the first entry whose language, code page and key all match wins, with the
    // key compared case-sensitively.
    for (const Entry& e : strings_) {
        if (e.translation.language == translation.language &&
            e.translation.codePage == translation.codePage && e.key == key) {
            out = e.value;
            return true;
        }
    }
    return false;
}

uint16_t SystemDefaultLangId() {
    // Only the first of these variables that is set and not empty decides: 1038 when it begins
    // with "hu", otherwise 1033; 1033 is also the answer when none is set.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return std::strncmp(v, "hu", 2) == 0 ? 1038 : 1033;
    }
    return 1033;
}

std::string LanguageName(uint16_t language) {
    std::string name;
    // Clearing on failure means a failed lookup always yields an empty name.
    if (!LocaleInfo(language, LOCALE_SLANGUAGE, name))
        name.clear();
    return name;
}

}  // namespace platform

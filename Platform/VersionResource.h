// The version resource of a program file: the stand-in for the original
// platform's version information. A program carries its version data as a blob
// in the ELF section ".qorver" (generated at build time, cmake/VersionData.cmake);
// VersionInfo reads it from a file by name and answers the three queries the
// library makes: the fixed information, the translations, and a string value by
// translation and key.
//
// Blob layout (little-endian, no padding):
//   offset  size  field
//   0       8     magic "QORVERS1"
//   8       4     total size of the blob in bytes (trailing bytes are ignored)
//   12      32    fixed information: FileVersionMS, FileVersionLS, ProductVersionMS,
//                 ProductVersionLS, FileFlags, FileOS, FileType, FileSubtype
//   44      4     translation count
//   48      ...   per translation, in order: language id (2), code page (2),
//                 string count (4), then per string the key and the value, each
//                 zero-terminated code-page-1250 bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr char kVersionSectionName[] = ".qorver";

struct FixedFileInfo {
    uint32_t fileVersionMS = 0;
    uint32_t fileVersionLS = 0;
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
    uint32_t fileFlags = 0;
    uint32_t fileOS = 0;
    uint32_t fileType = 0;
    uint32_t fileSubtype = 0;
};

struct VersionTranslation {
    uint16_t language = 0;
    uint16_t codePage = 0;
};

class VersionInfo {
  public:
    // Reads the version data of an ELF file. False (errno set) when the file
    // cannot be read, is no ELF file, or has no valid ".qorver" section.
    bool Load(const std::string& path);
    // Reads a blob. False (errno EINVAL) when it is malformed.
    bool Parse(const void* data, size_t size);

    bool HasData() const { return loaded_; }
    const FixedFileInfo& Fixed() const { return fixed_; }
    const std::vector<VersionTranslation>& Translations() const { return translations_; }
    // The value of `key` in a translation; false when the translation or key is absent.
    bool QueryString(VersionTranslation translation, std::string_view key, std::string& out) const;

  private:
    struct Entry {
        VersionTranslation translation;
        std::string key;
        std::string value;
    };
    bool loaded_ = false;
    FixedFileInfo fixed_;
    std::vector<VersionTranslation> translations_;
    std::vector<Entry> strings_;
};

// The system's default language id: 1038 (Hungarian) when LC_ALL, LC_MESSAGES
// or LANG (the first one set) starts with "hu", otherwise 1033 (English, US).
uint16_t SystemDefaultLangId();

// The system's name of a language (code page 1250), "" for one it does not know.
std::string LanguageName(uint16_t language);

}  // namespace platform

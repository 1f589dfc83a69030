// The reader of a program file's version resource (QorVersionControl) and the
// library's version number (VerNumber).
//
// QorVersionControl reads the fixed information, the translations and, for
// each translation, the values of the standard string keys. It never throws: a
// file without version data gives an empty reader.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "GenModules/QorUtils/QorWinUtils.h"

// Four unsigned 16-bit parts, compared part by part from the major one.
class VerNumber {
  public:
    VerNumber() { Clear(); }
    VerNumber(const VerNumber&) = default;
    explicit VerNumber(const char* text) { Parse(text); }
    explicit VerNumber(const std::string& text) { Parse(text); }
    VerNumber& operator=(const VerNumber&) = default;

    void Clear() { Set(0, 0, 0, 0); }
    void Set(uint16_t major, uint16_t minor, uint16_t release, uint16_t build);
    // Pieces between dots (empty ones skipped) read as decimal numbers into the
    // parts, each kept to its low 16 bits; missing parts are 0, extra pieces ignored.
    void Parse(const char* text);
    void Parse(const std::string& text) { Parse(text.c_str()); }

    uint16_t GetMajor() const { return parts_[0]; }
    uint16_t GetMinor() const { return parts_[1]; }
    uint16_t GetRelease() const { return parts_[2]; }
    uint16_t GetBuild() const { return parts_[3]; }
    void SetMajor(uint16_t v) { parts_[0] = v; }
    void SetMinor(uint16_t v) { parts_[1] = v; }
    void SetRelease(uint16_t v) { parts_[2] = v; }
    void SetBuild(uint16_t v) { parts_[3] = v; }
    // The part at index 0..3.
    uint16_t Part(unsigned index) const { return parts_[index]; }

    // "%d.%d.%d.%d".
    std::string ToString() const;
    // The first n parts joined by "." (n above 4 counts as 4, 0 as 1).
    std::string ToStringParts(unsigned n) const;
    // Every one of the first min(n, 4) parts is equal.
    bool EqualParts(const VerNumber& other, unsigned n) const;
    // Every part from `start` (above 4 counts as 0) to the build is 0.
    bool IsZeroFrom(unsigned start) const;

    // A text of digits and dots with n - 1 dots, or n dots when it ends in one.
    static bool IsValidText(const std::string& text, unsigned n);

  private:
    uint16_t parts_[4];
};

bool operator==(const VerNumber& a, const VerNumber& b);
bool operator<(const VerNumber& a, const VerNumber& b);
bool operator>(const VerNumber& a, const VerNumber& b);
bool operator>=(const VerNumber& a, const VerNumber& b);
bool EqualParts(const VerNumber& a, const VerNumber& b, unsigned n);
// Every one of the first min(n, 4) parts of `a` is less (greater) than b's.
bool LessParts(const VerNumber& a, const VerNumber& b, unsigned n);
bool GreaterParts(const VerNumber& a, const VerNumber& b, unsigned n);

class QorVersionControl {
  public:
    using StringTable = std::map<std::string, std::string>;
    using LanguageMap = std::map<uint32_t, std::string>;

    // Reads the module's file; no module means the program's own file.
    explicit QorVersionControl(HMODULE module = nullptr);
    explicit QorVersionControl(const std::string& fileName);
    QorVersionControl(const QorVersionControl& other) = default;
    QorVersionControl& operator=(const QorVersionControl& other) = default;
    virtual ~QorVersionControl() = default;

    void Load(const std::string& fileName);
    void LoadModule(HMODULE module);
    // An empty name loads the program's own file.
    void LoadFile(const std::string& fileName);
    // Empties everything read; the file name and the system language stay.
    void Clear();

    // The key's value in that language's table; "" when the language or key is absent.
    virtual std::string GetStringForLang(const std::string& key, uint32_t language) const;
    // The key's value in the current language's table; "" when absent.
    virtual std::string GetString(const std::string& key) const;

    std::string GetCompanyName(std::optional<uint32_t> lang = {}) const;
    std::string GetFileDescription(std::optional<uint32_t> lang = {}) const;
    std::string GetFileVersion(std::optional<uint32_t> lang = {}) const;
    std::string GetInternalName(std::optional<uint32_t> lang = {}) const;
    std::string GetLegalCopyright(std::optional<uint32_t> lang = {}) const;
    std::string GetLegalTradeMarks(std::optional<uint32_t> lang = {}) const;
    std::string GetOriginalFileName(std::optional<uint32_t> lang = {}) const;
    std::string GetProductName(std::optional<uint32_t> lang = {}) const;
    std::string GetProductVersion(std::optional<uint32_t> lang = {}) const;
    std::string GetComments(std::optional<uint32_t> lang = {}) const;
    std::string GetPrivateBuild(std::optional<uint32_t> lang = {}) const;
    std::string GetSpecialBuild(std::optional<uint32_t> lang = {}) const;

    VerNumber GetProductVersionNumber() const { return productVersion_; }
    VerNumber GetFileVersionNumber() const { return fileVersion_; }
    std::string GetProductVersionText() const { return productVersion_.ToString(); }
    std::string GetFileVersionText() const { return fileVersion_.ToString(); }
    const std::string& GetFileName() const { return fileName_; }

    uint32_t GetLanguage() const { return language_; }
    uint32_t GetCodePage() const { return codePage_; }
    // That language's code page, 0 when absent.
    uint32_t GetCodePage(uint32_t language) const;
    // The system's name of the current (or the given) language; "" when absent.
    std::string GetLanguageName(std::optional<uint32_t> language = {}) const;
    size_t GetLanguageCount() const { return languageNames_.size(); }
    const LanguageMap& GetLanguageNames() const { return languageNames_; }
    LanguageMap GetLanguages() const { return languageNames_; }
    // The index-th language in ascending id order, 0 past the end.
    uint32_t GetLanguageAt(size_t index) const;

    uint32_t GetFileFlags() const { return fileFlags_; }
    uint32_t GetFileOS() const { return fileOS_; }
    uint32_t GetFileType() const { return fileType_; }
    uint32_t GetFileSubtype() const { return fileSubtype_; }
    bool IsDebug() const { return fileFlags_ & 1; }
    bool IsPreRelease() const { return fileFlags_ & 2; }
    bool IsPatched() const { return fileFlags_ & 4; }
    bool IsPrivateBuild() const { return fileFlags_ & 8; }
    bool IsInfoInferred() const { return fileFlags_ & 16; }
    bool IsSpecialBuild() const { return fileFlags_ & 32; }
    std::string GetFlagsText() const;
    std::string GetOsText() const;
    std::string GetTypeText() const;

    // Same file type and equal "OriginalFileName", "ProductName" and
    // "InternalName" in each one's current language.
    bool IsSameProgram(const QorVersionControl& other) const;

    friend bool operator==(const QorVersionControl& a, const QorVersionControl& b);

  private:
    std::string KeyValue(const char* key, std::optional<uint32_t> lang) const;

    std::map<uint32_t, StringTable> tables_;
    VerNumber productVersion_;
    VerNumber fileVersion_;
    std::string fileName_;
    LanguageMap languageNames_;
    std::map<uint32_t, uint32_t> codePages_;
    uint32_t fileFlags_ = 0;
    uint32_t fileOS_ = 0;
    uint32_t fileType_ = 0;
    uint32_t fileSubtype_ = 0;
    uint32_t language_ = 0;
    uint32_t codePage_ = 0;
    uint32_t systemLanguage_ = 0;
};

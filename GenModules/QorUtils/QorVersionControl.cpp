/*
 * Reads a module's or file's version resource into QorVersionControl and provides VerNumber, a
 * four-part version value with parsing, formatting and comparisons. Load clears every field except
 * the system language, stores the fixed file information, builds one string table per translation
 * language with the standard keys preset to empty, and picks a current language and code page. The
 * getters then read only those tables and maps. VerNumber parts are 16-bit, and the whole-version
 * operators compare the first differing part, while the *Parts functions test each of the first n
 * parts on its own.
 */
#include "GenModules/QorUtils/QorVersionControl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "GenModules/QorUtils/qoString.h"
#include "Platform/VersionResource.h"

using namespace qorutils;

// ---- VerNumber -------------------------------------------------------------

void VerNumber::Set(uint16_t major, uint16_t minor, uint16_t release, uint16_t build) {
    parts_[0] = major;
    parts_[1] = minor;
    parts_[2] = release;
    parts_[3] = build;
}

namespace {

// The low 16 bits of the number a piece starts with (optional blanks and sign,
// then digits), 0 when it starts with none; never overflows.
uint16_t PieceValue(const char* p, const char* end) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    uint16_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*p - '0'));
    // Digits wrap modulo 65536, so "70000" gives 4464 and "-1" gives 65535.
    return negative ? static_cast<uint16_t>(0u - v) : v;
}

}  // namespace

// Reads at most four dot-separated pieces and ignores anything after the fourth. An empty piece
// takes no slot, so "1..2" sets parts 0 and 1 to 1 and 2. Parts that are not reached keep the
// value Clear gave them.
void VerNumber::Parse(const char* text) {
    Clear();
    if (!text)
        return;
    unsigned part = 0;
    const char* p = text;
    while (*p && part < 4) {
        const char* dot = p;
        while (*dot && *dot != '.')
            ++dot;
        if (dot > p)
            parts_[part++] = PieceValue(p, dot);
        p = *dot ? dot + 1 : dot;
    }
}

std::string VerNumber::ToString() const {
    // uint16_t parts promote to int through the varargs call, so each part prints as 0 to 65535.
    return qoString().Format("%d.%d.%d.%d", parts_[0], parts_[1], parts_[2], parts_[3]);
}

std::string VerNumber::ToStringParts(unsigned n) const {
    // n is clamped to 1..4: 0 gives only the first part, and 9 gives all four.
    unsigned k = std::clamp(n, 1u, 4u);
    std::string out = std::to_string(parts_[0]);
    for (unsigned i = 1; i < k; ++i) {
        out += '.';
        out += std::to_string(parts_[i]);
    }
    return out;
}

bool VerNumber::EqualParts(const VerNumber& other, unsigned n) const {
    return ::EqualParts(*this, other, n);
}

bool VerNumber::IsZeroFrom(unsigned start) const {
    // A start past 4 checks all four parts. Start 4 checks none and returns true.
    if (start > 4)
        start = 0;
    for (unsigned i = start; i < 4; ++i)
        if (parts_[i] != 0)
            return false;
    return true;
}

// Only digits and dots are allowed, and the text must hold n pieces: either n-1 dots without a
// trailing dot, or n dots ending in one. With n 3, "1.2.3" and "1.2.3." pass while "1.2" fails.
// Empty pieces are not checked, so "1..3" passes.
bool VerNumber::IsValidText(const std::string& text, unsigned n) {
    if (text.empty())
        return false;
    unsigned dots = 0;
    for (char c : text) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    bool endsWithDot = text.back() == '.';
    return (dots == n && endsWithDot) || (dots + 1 == n && !endsWithDot);
}

namespace {

template <class Test>
bool AllParts(const VerNumber& a, const VerNumber& b, unsigned n, Test test) {
    // The test must hold for every one of the first n parts, at most four, and n 0 is always true.
    // So LessParts needs every part to be smaller: 1.5 is below 2.0 for operator< but not for
    // LessParts with n 2.
    for (unsigned i = 0; i < std::min(n, 4u); ++i)
        if (!test(a.Part(i), b.Part(i)))
            return false;
    return true;
}

// The first differing part decides: -1, 0 or 1.
int Compare(const VerNumber& a, const VerNumber& b) {
    for (unsigned i = 0; i < 4; ++i)
        if (a.Part(i) != b.Part(i))
            return a.Part(i) < b.Part(i) ? -1 : 1;
    return 0;
}

}  // namespace

bool operator==(const VerNumber& a, const VerNumber& b) {
    return Compare(a, b) == 0;
}
bool operator<(const VerNumber& a, const VerNumber& b) {
    return Compare(a, b) < 0;
}
bool operator>(const VerNumber& a, const VerNumber& b) {
    return Compare(a, b) > 0;
}
bool operator>=(const VerNumber& a, const VerNumber& b) {
    // Defined from < so that it always agrees with the ordering.
    return !(a < b);
}

bool EqualParts(const VerNumber& a, const VerNumber& b, unsigned n) {
    return AllParts(a, b, n, [](uint16_t x, uint16_t y) { return x == y; });
}
bool LessParts(const VerNumber& a, const VerNumber& b, unsigned n) {
    return AllParts(a, b, n, [](uint16_t x, uint16_t y) { return x < y; });
}
bool GreaterParts(const VerNumber& a, const VerNumber& b, unsigned n) {
    return AllParts(a, b, n, [](uint16_t x, uint16_t y) { return x > y; });
}

// ---- QorVersionControl -----------------------------------------------------

namespace {

// The getters index this array. Load presets the first ten keys for every translation, and keys 10
// and 11 only when the matching build flag is set.
const char* const kKeys[] = {"CompanyName",      "FileDescription", "FileVersion",
                             "InternalName",     "LegalCopyright",  "LegalTradeMarks",
                             "OriginalFileName", "ProductName",     "ProductVersion",
                             "Comments",         "PrivateBuild",    "SpecialBuild"};
constexpr uint32_t kPrivateBuildFlag = 8;
constexpr uint32_t kSpecialBuildFlag = 32;

// The high word comes first: ms 0x00010002 and ls 0x00030004 give 1.2.3.4.
VerNumber FromWords(uint32_t ms, uint32_t ls) {
    VerNumber v;
    v.Set(static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF),
          static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls & 0xFFFF));
    return v;
}

}  // namespace

// systemLanguage_ is initialized before the body runs because Load uses it to choose the current
// translation.
QorVersionControl::QorVersionControl(HMODULE module)
    : systemLanguage_(platform::SystemDefaultLangId()) {
    LoadModule(module);
}

QorVersionControl::QorVersionControl(const std::string& fileName)
    : systemLanguage_(platform::SystemDefaultLangId()) {
    Load(fileName);
}

void QorVersionControl::Clear() {
    tables_.clear();
    productVersion_.Clear();
    fileVersion_.Clear();
    languageNames_.clear();
    codePages_.clear();
    fileFlags_ = fileOS_ = fileType_ = fileSubtype_ = 0;
    language_ = codePage_ = 0;
}

void QorVersionControl::Load(const std::string& fileName) {
    // Clear runs first, so a failed load leaves an empty object that still holds fileName_.
    Clear();
    fileName_ = fileName;
    platform::VersionInfo info;
    if (!info.Load(fileName))
        return;
    const platform::FixedFileInfo& fixed = info.Fixed();
    productVersion_ = FromWords(fixed.productVersionMS, fixed.productVersionLS);
    fileVersion_ = FromWords(fixed.fileVersionMS, fixed.fileVersionLS);
    fileFlags_ = fixed.fileFlags;
    fileOS_ = fixed.fileOS;
    fileType_ = fixed.fileType;
    fileSubtype_ = fixed.fileSubtype;
    language_ = codePage_ = 0;
    bool chosen = false;
    for (const platform::VersionTranslation& t : info.Translations()) {
        StringTable& table = tables_[t.language];
        // Two translations with the same language share one table, so the later one replaces the
        // earlier strings and code page.
        table.clear();
        for (int i = 0; i < 10; ++i)
            table[kKeys[i]] = "";
        if (fileFlags_ & kPrivateBuildFlag)
            table[kKeys[10]] = "";
        if (fileFlags_ & kSpecialBuildFlag)
            table[kKeys[11]] = "";
        // The first translation, or the one in the system's language.
        if (!chosen || t.language == systemLanguage_) {
            // Every translation in the system language replaces the earlier choice, so when
            // several match, the last one wins.
            language_ = t.language;
            codePage_ = t.codePage;
            chosen = true;
        }
        languageNames_[t.language] = platform::LanguageName(t.language);
        codePages_[t.language] = t.codePage;
        // Only the preset keys are queried, and a key the resource lacks keeps its empty value.
        for (auto& [key, value] : table) {
            std::string found;
            if (info.QueryString(t, key, found))
                value = found;
        }
    }
}

void QorVersionControl::LoadModule(HMODULE module) {
    Load(ModuleName(module, false));
}

void QorVersionControl::LoadFile(const std::string& fileName) {
    // An empty name is routed through LoadModule(nullptr) instead of Load("").
    if (fileName.empty())
        LoadModule(nullptr);
    else
        Load(fileName);
}

// An unknown language or key yields an empty string, just like a key that is present but empty.
std::string QorVersionControl::GetStringForLang(const std::string& key, uint32_t language) const {
    auto table = tables_.find(language);
    if (table == tables_.end())
        return "";
    auto it = table->second.find(key);
    return it == table->second.end() ? "" : it->second;
}

std::string QorVersionControl::GetString(const std::string& key) const {
    return GetStringForLang(key, language_);
}

std::string QorVersionControl::KeyValue(const char* key, std::optional<uint32_t> lang) const {
    // When no language is given, the chosen language_ is used.
    return lang ? GetStringForLang(key, *lang) : GetString(key);
}

std::string QorVersionControl::GetCompanyName(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[0], l);
}
std::string QorVersionControl::GetFileDescription(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[1], l);
}
std::string QorVersionControl::GetFileVersion(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[2], l);
}
std::string QorVersionControl::GetInternalName(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[3], l);
}
std::string QorVersionControl::GetLegalCopyright(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[4], l);
}
std::string QorVersionControl::GetLegalTradeMarks(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[5], l);
}
std::string QorVersionControl::GetOriginalFileName(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[6], l);
}
std::string QorVersionControl::GetProductName(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[7], l);
}
std::string QorVersionControl::GetProductVersion(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[8], l);
}
std::string QorVersionControl::GetComments(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[9], l);
}
std::string QorVersionControl::GetPrivateBuild(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[10], l);
}
std::string QorVersionControl::GetSpecialBuild(std::optional<uint32_t> l) const {
    return KeyValue(kKeys[11], l);
}

uint32_t QorVersionControl::GetCodePage(uint32_t language) const {
    auto it = codePages_.find(language);
    // Gives 0 for a language that has no translation.
    return it == codePages_.end() ? 0 : it->second;
}

std::string QorVersionControl::GetLanguageName(std::optional<uint32_t> language) const {
    auto it = languageNames_.find(language ? *language : language_);
    return it == languageNames_.end() ? "" : it->second;
}

uint32_t QorVersionControl::GetLanguageAt(size_t index) const {
    if (index >= languageNames_.size())
        return 0;
    // The index follows languageNames_ iteration order, and an index past the end gives 0.
    return std::next(languageNames_.begin(), static_cast<ptrdiff_t>(index))->first;
}

std::string QorVersionControl::GetFlagsText() const {
    static const struct {
        uint32_t bit;
        const char* name;
    } kFlags[] = {{1, "debug info"},    {16, "version data maybe incorrect"},
                  {4, "patched"},       {2, "pre-release"},
                  {8, "private build"}, {32, "special build"}};
    std::string out;
    // Appends the name of each set bit in table order, separated by ", ". No set bits give an
    // empty string.
    for (const auto& f : kFlags) {
        if (!(fileFlags_ & f.bit))
            continue;
        if (!out.empty())
            out += ", ";
        out += f.name;
    }
    return out;
}

std::string QorVersionControl::GetOsText() const {
    static const struct {
        uint32_t value;
        const char* separator;
        const char* name;
    } kOs[] = {{4, " ", "Win32"},     {1, " ", "Win16"},         {0x10000, " ", "on DOS"},
               {0x40000, ", ", "NT"}, {0x20000, ", ", "OS2 16"}, {0x30000, ", ", "OS2 32"},
               {2, " ", "PM16"},      {3, " ", "PM32"}};
    std::string out;
    // An entry is appended when its value shares any bit with fileOS_, joined by that entry's own
    // separator.
    for (const auto& o : kOs) {
        if (!(fileOS_ & o.value))
            continue;
        if (!out.empty())
            out += o.separator;
        out += o.name;
    }
    return out;
}

std::string QorVersionControl::GetTypeText() const {
    switch (fileType_) {
        case 0:
            return "unknown";
        case 1:
            return "application";
        case 2:
            return "dynamic-link library";
        case 3:
            return "device driver";
        case 4:
            return "font";
        case 5:
            return "virtual device";
        case 7:
            return "static-link library";
        // Values outside the table, 6 included, give an empty string.
        default:
            return "";
    }
}

bool QorVersionControl::IsSameProgram(const QorVersionControl& other) const {
    // Compares the type and three string keys, each object in its own current language; versions
    // are not compared.
    return fileType_ == other.fileType_ && GetOriginalFileName() == other.GetOriginalFileName() &&
           GetProductName() == other.GetProductName() &&
           GetInternalName() == other.GetInternalName();
}

bool operator==(const QorVersionControl& a, const QorVersionControl& b) {
    // Every field except systemLanguage_ and codePages_ takes part in the comparison.
    return a.tables_ == b.tables_ && a.productVersion_ == b.productVersion_ &&
           a.fileVersion_ == b.fileVersion_ && a.fileName_ == b.fileName_ &&
           a.languageNames_ == b.languageNames_ && a.fileFlags_ == b.fileFlags_ &&
           a.fileOS_ == b.fileOS_ && a.fileType_ == b.fileType_ &&
           a.fileSubtype_ == b.fileSubtype_ && a.language_ == b.language_ &&
           a.codePage_ == b.codePage_;
}

// The built-in table of installed locales (the stand-in for the system's
// locale enumeration and settings), and the mapping of locale names to the
// POSIX locales the build generates.
#pragma once

#include <cstdint>
#include <locale>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using LCID = uint32_t;

inline constexpr LCID kLcidHungarian = 0x040E;
inline constexpr LCID kLcidEnglishUS = 0x0409;
inline constexpr LCID kLcidEnglishUK = 0x0809;
inline constexpr LCID kLcidGerman = 0x0407;

// Locale settings, numbered as the original platform numbers them.
enum LocaleSetting : uint32_t {
    LOCALE_ILANGUAGE = 0x01,
    LOCALE_SLANGUAGE = 0x02,
    LOCALE_SABBREVLANGNAME = 0x03,
    LOCALE_SNATIVELANGNAME = 0x04,
    LOCALE_ICOUNTRY = 0x05,
    LOCALE_SCOUNTRY = 0x06,
    LOCALE_SABBREVCTRYNAME = 0x07,
    LOCALE_IDEFAULTCODEPAGE = 0x0B,
    LOCALE_SLIST = 0x0C,
    LOCALE_SDECIMAL = 0x0E,
    LOCALE_STHOUSAND = 0x0F,
    LOCALE_SGROUPING = 0x10,
    LOCALE_SCURRENCY = 0x14,
    LOCALE_SMONDECIMALSEP = 0x16,
    LOCALE_SMONTHOUSANDSEP = 0x17,
    LOCALE_SMONGROUPING = 0x18,
    LOCALE_SDATE = 0x1D,
    LOCALE_STIME = 0x1E,
    LOCALE_SSHORTDATE = 0x1F,
    LOCALE_SLONGDATE = 0x20,
    LOCALE_SPOSITIVESIGN = 0x50,
    LOCALE_SNEGATIVESIGN = 0x51,
    LOCALE_IPOSSIGNPOSN = 0x52,
    LOCALE_INEGSIGNPOSN = 0x53,
    LOCALE_SISO639LANGNAME = 0x59,
    LOCALE_SISO3166CTRYNAME = 0x5A,
    LOCALE_SENGLANGUAGE = 0x1001,
    LOCALE_SENGCOUNTRY = 0x1002,
    LOCALE_STIMEFORMAT = 0x1003,
    LOCALE_IDEFAULTANSICODEPAGE = 0x1004,
};

struct LocaleRecord {
    LCID id;
    const char* posixName;  // "hu_HU"
    const char* charset;    // "CP1250"
    struct Setting {
        uint32_t key;
        const char* value;  // code-page-1250 bytes
    };
    std::vector<Setting> settings;
};

// The installed locales, in enumeration order.
const std::vector<LocaleRecord>& InstalledLocales();
const LocaleRecord* FindLocale(LCID id);

// Reads a setting; false (errno EINVAL) for an unknown locale or setting.
bool LocaleInfo(LCID id, uint32_t setting, std::string& out);

// The id of a locale name in any accepted form ("Hungarian_Hungary.1250",
// "hungarian", "HUN", "hu", "hu_HU.CP1250", "hu_HU"); 0 when unknown or ambiguous.
LCID LocaleIdOfName(std::string_view name);

// The POSIX locale name ("hu_HU.CP1250") of a name the table knows; "C" and
// "POSIX" stay themselves; "" for a name the table does not know.
std::string PosixLocaleName(std::string_view name);

// A standard locale for a name: the generated POSIX locale of a known name, the
// classic locale when that is missing; throws std::runtime_error for a name the
// table does not know.
std::locale MakeLocale(std::string_view name);

// The user's default locale: LC_ALL, LC_CTYPE or LANG mapped through the table,
// Hungarian when none maps.
LCID UserDefaultLcid();
LCID SystemDefaultLcid();

// Points LOCPATH at the locale folder beside the program's bin folder unless set.
void EnsureLocalePath();

}  // namespace platform

/*
 * Serves a fixed table of four locale records, built once, and looks records up by numeric id or
 * by a user-supplied locale name. Names resolve to an id through the record's settings (language
 * abbreviation, ISO codes, English names), and the id then yields a POSIX name plus charset for
 * building a `std::locale`. Before any locale is constructed, `EnsureLocalePath` points `LOCPATH`
 * at a `locale` folder beside the executable's parent folder, unless the environment already sets
 * it. The user default comes from the locale environment variables and falls back to the Hungarian
 * record.
 */
#include "Platform/Locales.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Platform/AsciiText.h"
#include "Platform/Process.h"

namespace platform {

namespace {

// Every comparison in this file goes through this helper, and both sides are upper-cased with it,
// so matching does not depend on the case of the name or of the table values.
std::string Upper(std::string_view s) {
    return AsciiUpper(s);
}

// Records are pushed in a fixed order. `LocaleIdOfName` keeps the last match for two- and
// three-letter names, so this order decides which record such a name gets.
std::vector<LocaleRecord> BuildTable() {
    std::vector<LocaleRecord> t;
    t.push_back({kLcidGerman,
                 "de_DE",
                 "CP1252",
                 {{LOCALE_ILANGUAGE, "0407"},
                  {LOCALE_SLANGUAGE, "German (Germany)"},
                  {LOCALE_SABBREVLANGNAME, "DEU"},
                  {LOCALE_SNATIVELANGNAME, "Deutsch"},
                  {LOCALE_ICOUNTRY, "49"},
                  {LOCALE_SCOUNTRY, "Germany"},
                  {LOCALE_SABBREVCTRYNAME, "DEU"},
                  {LOCALE_IDEFAULTCODEPAGE, "850"},
                  {LOCALE_IDEFAULTANSICODEPAGE, "1252"},
                  {LOCALE_SLIST, ";"},
                  {LOCALE_SDECIMAL, ","},
                  {LOCALE_STHOUSAND, "."},
                  {LOCALE_SGROUPING, "3;0"},
                  {LOCALE_SCURRENCY, "\x80"},
                  {LOCALE_SMONDECIMALSEP, ","},
                  {LOCALE_SMONTHOUSANDSEP, "."},
                  {LOCALE_SMONGROUPING, "3;0"},
                  {LOCALE_SDATE, "."},
                  {LOCALE_STIME, ":"},
                  {LOCALE_SSHORTDATE, "dd.MM.yyyy"},
                  {LOCALE_SLONGDATE, "dddd, d. MMMM yyyy"},
                  {LOCALE_STIMEFORMAT, "HH:mm:ss"},
                  {LOCALE_SPOSITIVESIGN, ""},
                  {LOCALE_SNEGATIVESIGN, "-"},
                  {LOCALE_IPOSSIGNPOSN, "3"},
                  {LOCALE_INEGSIGNPOSN, "1"},
                  {LOCALE_SISO639LANGNAME, "de"},
                  {LOCALE_SISO3166CTRYNAME, "DE"},
                  {LOCALE_SENGLANGUAGE, "German"},
                  {LOCALE_SENGCOUNTRY, "Germany"}}});
    t.push_back({kLcidEnglishUS,
                 "en_US",
                 "CP1252",
                 {{LOCALE_ILANGUAGE, "0409"},
                  {LOCALE_SLANGUAGE, "English (United States)"},
                  {LOCALE_SABBREVLANGNAME, "ENU"},
                  {LOCALE_SNATIVELANGNAME, "English"},
                  {LOCALE_ICOUNTRY, "1"},
                  {LOCALE_SCOUNTRY, "United States"},
                  {LOCALE_SABBREVCTRYNAME, "USA"},
                  {LOCALE_IDEFAULTCODEPAGE, "437"},
                  {LOCALE_IDEFAULTANSICODEPAGE, "1252"},
                  {LOCALE_SLIST, ","},
                  {LOCALE_SDECIMAL, "."},
                  {LOCALE_STHOUSAND, ","},
                  {LOCALE_SGROUPING, "3;0"},
                  {LOCALE_SCURRENCY, "$"},
                  {LOCALE_SMONDECIMALSEP, "."},
                  {LOCALE_SMONTHOUSANDSEP, ","},
                  {LOCALE_SMONGROUPING, "3;0"},
                  {LOCALE_SDATE, "/"},
                  {LOCALE_STIME, ":"},
                  {LOCALE_SSHORTDATE, "M/d/yyyy"},
                  {LOCALE_SLONGDATE, "dddd, MMMM dd, yyyy"},
                  {LOCALE_STIMEFORMAT, "h:mm:ss tt"},
                  {LOCALE_SPOSITIVESIGN, ""},
                  {LOCALE_SNEGATIVESIGN, "-"},
                  {LOCALE_IPOSSIGNPOSN, "3"},
                  {LOCALE_INEGSIGNPOSN, "0"},
                  {LOCALE_SISO639LANGNAME, "en"},
                  {LOCALE_SISO3166CTRYNAME, "US"},
                  {LOCALE_SENGLANGUAGE, "English"},
                  {LOCALE_SENGCOUNTRY, "United States"}}});
    t.push_back({kLcidHungarian,
                 "hu_HU",
                 "CP1250",
                 {{LOCALE_ILANGUAGE, "040e"},
                  {LOCALE_SLANGUAGE, "Magyar (Magyarorsz\xE1g)"},
                  {LOCALE_SABBREVLANGNAME, "HUN"},
                  {LOCALE_SNATIVELANGNAME, "magyar"},
                  {LOCALE_ICOUNTRY, "36"},
                  {LOCALE_SCOUNTRY, "Magyarorsz\xE1g"},
                  {LOCALE_SABBREVCTRYNAME, "HUN"},
                  {LOCALE_IDEFAULTCODEPAGE, "852"},
                  {LOCALE_IDEFAULTANSICODEPAGE, "1250"},
                  {LOCALE_SLIST, ";"},
                  {LOCALE_SDECIMAL, ","},
                  {LOCALE_STHOUSAND, "\xA0"},
                  {LOCALE_SGROUPING, "3;0"},
                  {LOCALE_SCURRENCY, "Ft"},
                  {LOCALE_SMONDECIMALSEP, ","},
                  {LOCALE_SMONTHOUSANDSEP, "\xA0"},
                  {LOCALE_SMONGROUPING, "3;0"},
                  {LOCALE_SDATE, "."},
                  {LOCALE_STIME, ":"},
                  {LOCALE_SSHORTDATE, "yyyy. MM. dd."},
                  {LOCALE_SLONGDATE, "yyyy. MMMM d."},
                  {LOCALE_STIMEFORMAT, "H:mm:ss"},
                  {LOCALE_SPOSITIVESIGN, ""},
                  {LOCALE_SNEGATIVESIGN, "-"},
                  {LOCALE_IPOSSIGNPOSN, "3"},
                  {LOCALE_INEGSIGNPOSN, "1"},
                  {LOCALE_SISO639LANGNAME, "hu"},
                  {LOCALE_SISO3166CTRYNAME, "HU"},
                  {LOCALE_SENGLANGUAGE, "Hungarian"},
                  {LOCALE_SENGCOUNTRY, "Hungary"}}});
    t.push_back({kLcidEnglishUK,
                 "en_GB",
                 "CP1252",
                 {{LOCALE_ILANGUAGE, "0809"},
                  {LOCALE_SLANGUAGE, "English (United Kingdom)"},
                  {LOCALE_SABBREVLANGNAME, "ENG"},
                  {LOCALE_SNATIVELANGNAME, "English"},
                  {LOCALE_ICOUNTRY, "44"},
                  {LOCALE_SCOUNTRY, "United Kingdom"},
                  {LOCALE_SABBREVCTRYNAME, "GBR"},
                  {LOCALE_IDEFAULTCODEPAGE, "850"},
                  {LOCALE_IDEFAULTANSICODEPAGE, "1252"},
                  {LOCALE_SLIST, ","},
                  {LOCALE_SDECIMAL, "."},
                  {LOCALE_STHOUSAND, ","},
                  {LOCALE_SGROUPING, "3;0"},
                  {LOCALE_SCURRENCY, "\xA3"},
                  {LOCALE_SMONDECIMALSEP, "."},
                  {LOCALE_SMONTHOUSANDSEP, ","},
                  {LOCALE_SMONGROUPING, "3;0"},
                  {LOCALE_SDATE, "/"},
                  {LOCALE_STIME, ":"},
                  {LOCALE_SSHORTDATE, "dd/MM/yyyy"},
                  {LOCALE_SLONGDATE, "dd MMMM yyyy"},
                  {LOCALE_STIMEFORMAT, "HH:mm:ss"},
                  {LOCALE_SPOSITIVESIGN, ""},
                  {LOCALE_SNEGATIVESIGN, "-"},
                  {LOCALE_IPOSSIGNPOSN, "3"},
                  {LOCALE_INEGSIGNPOSN, "1"},
                  {LOCALE_SISO639LANGNAME, "en"},
                  {LOCALE_SISO3166CTRYNAME, "GB"},
                  {LOCALE_SENGLANGUAGE, "English"},
                  {LOCALE_SENGCOUNTRY, "United Kingdom"}}});
    return t;
}

// Linear scan that returns the first value stored under `key`, or null when the record lacks that
// setting.
const char* Find(const LocaleRecord& r, uint32_t key) {
    for (const auto& s : r.settings)
        if (s.key == key)
            return s.value;
    return nullptr;
}

// Callers pass `upperValue` already upper-cased. A missing setting never matches.
bool Has(const LocaleRecord& r, uint32_t key, const std::string& upperValue) {
    const char* v = Find(r, key);
    return v && Upper(v) == upperValue;
}

}  // namespace

// Function-local static: built on first use and kept for the program's life, so pointers into it
// from `FindLocale` stay valid.
const std::vector<LocaleRecord>& InstalledLocales() {
    static const std::vector<LocaleRecord> table = BuildTable();
    return table;
}

const LocaleRecord* FindLocale(LCID id) {
    for (const LocaleRecord& r : InstalledLocales())
        if (r.id == id)
            return &r;
    return nullptr;
}

// Both an unknown id and a setting absent from the record fail the same way, with EINVAL, and
// leave `out` untouched.
bool LocaleInfo(LCID id, uint32_t setting, std::string& out) {
    const LocaleRecord* r = FindLocale(id);
    const char* v = r ? Find(*r, setting) : nullptr;
    if (!v) {
        errno = EINVAL;
        return false;
    }
    out = v;
    return true;
}

// Returns 0 for names it cannot resolve, including any name shorter than two characters, such as
// "C".
LCID LocaleIdOfName(std::string_view name) {
    std::string n = Upper(name);
    if (n.size() < 2)
        return 0;
    const auto& table = InstalledLocales();
    LCID result = 0;
    // A three-letter name is matched against the abbreviated language name, a two-letter one
    // against the ISO 639 code. No ambiguity check is made here: every match overwrites `result`,
    // so "en" matches both English records and yields the en_GB record's id, the later one in the
    // table.
    if (n.size() == 3 || n.size() == 2) {
        uint32_t key = n.size() == 3 ? LOCALE_SABBREVLANGNAME : LOCALE_SISO639LANGNAME;
        for (const LocaleRecord& r : table)
            if (Has(r, key, n))
                result = r.id;
        return result;
    }
    // Longer names are split as language[_country][.charset][@modifier]. For "de_DE.UTF-8" this
    // gives lang "DE" and country "DE". Without '_', lang runs up to the first '.', so
    // "German.1252" gives lang "GERMAN" with no country.
    std::string lang, country;
    size_t us = n.find('_');
    if (us != std::string::npos) {
        lang = n.substr(0, us);
        size_t dot = n.find('.', us + 1);
        country = n.substr(us + 1, dot == std::string::npos ? std::string::npos : dot - us - 1);
    } else {
        lang = n.substr(0, n.find('.'));
    }
    // The modifier is only cut from the country part. In "en_US@euro" there is no '.', so country
    // is first "US@EURO" and becomes "US" here.
    size_t at = country.find('@');
    if (at != std::string::npos)
        country.resize(at);
    // Each part, when present, must match either the English name or, when it has exactly two
    // letters, the ISO code. "English_United States" matches through both English names, "_DE"
    // through the country code alone.
    for (const LocaleRecord& r : table) {
        if (!lang.empty() && !Has(r, LOCALE_SENGLANGUAGE, lang) &&
            !(lang.size() == 2 && Has(r, LOCALE_SISO639LANGNAME, lang)))
            continue;
        if (!country.empty() && !Has(r, LOCALE_SENGCOUNTRY, country) &&
            !(country.size() == 2 && Has(r, LOCALE_SISO3166CTRYNAME, country)))
            continue;
        if (lang.empty() && country.empty())
            continue;
        // A second matching record makes the name ambiguous. For example "English" matches both
        // English records and yields 0.
        if (result != 0)
            return 0;  // ambiguous
        result = r.id;
    }
    return result;
}

// "C" and "POSIX" pass through only in exactly this case. Any other resolvable name becomes the
// record's POSIX name and charset, e.g. "de_DE.CP1252"; an unresolvable one becomes "".
std::string PosixLocaleName(std::string_view name) {
    if (name == "C" || name == "POSIX")
        return std::string(name);
    LCID id = LocaleIdOfName(name);
    const LocaleRecord* r = id ? FindLocale(id) : nullptr;
    if (!r)
        return "";
    return std::string(r->posixName) + "." + r->charset;
}

// Throws for a name that resolves to no record.
std::locale MakeLocale(std::string_view name) {
    std::string posix = PosixLocaleName(name);
    if (posix.empty())
        throw std::runtime_error("unknown locale name: " + std::string(name));
    // Must run before the locale is constructed, so that the system looks up locale data under the
    // `LOCPATH` it sets.
    EnsureLocalePath();
    // A known name whose locale data the system cannot load still succeeds, but yields the classic
    // "C" locale.
    try {
        return std::locale(posix.c_str());
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

// Variables are tried in precedence order. A set but unresolvable value, such as LC_ALL=C, does
// not stop the search; it falls through to the next variable.
LCID UserDefaultLcid() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            LCID id = LocaleIdOfName(v);
            if (id)
                return id;
        }
    }
    return kLcidHungarian;
}

LCID SystemDefaultLcid() {
    return UserDefaultLcid();
}

// The lambda initialises a function-local static, so its body runs at most once however often this
// is called. With an executable at /opt/app/bin/prog, `dir` is /opt/app/bin and `LOCPATH` becomes
// /opt/app/locale. Paths with too few '/' characters leave `LOCPATH` unset.
void EnsureLocalePath() {
    static const bool done = [] {
        if (!std::getenv("LOCPATH")) {
            std::string exe = ExecutablePath();
            size_t slash = exe.rfind('/');
            if (slash != std::string::npos) {
                std::string dir = exe.substr(0, slash);  // .../bin
                size_t up = dir.rfind('/');
                if (up != std::string::npos) {
                    std::string loc = dir.substr(0, up) + "/locale";
                    // The last argument 0 keeps any value that appeared in the meantime instead of
                    // replacing it.
                    setenv("LOCPATH", loc.c_str(), 0);
                }
            }
        }
        return true;
    }();
    (void)done;
}

namespace {
// Programs, tests and the demo find the generated locales without setup.
[[maybe_unused]] const bool kLocalePathSet = (EnsureLocalePath(), true);
}  // namespace

}  // namespace platform

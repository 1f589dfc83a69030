// Number formats of locales and the conversions between numbers and texts.
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "GenModules/QorUtils/QorWinUtils.h"

namespace qorutils {

namespace {

// Widens to unsigned char so that isspace never receives a negative value for bytes above 127.
unsigned char U(char c) {
    return static_cast<unsigned char>(c);
}

}  // namespace

// ---- Number formats -------------------------------------------------------------

void NumberFormat::SetCValues(int mode) {
    if (mode != 1) {
        decimalChar = '.';
        thousandsChar = ',';
        grouping = "3";
        trueText = "true";
        falseText = "false";
    }
    if (mode != 0) {
        monDecimalChar = '.';
        monThousandsChar = ',';
        monGrouping = "3";
        positiveSign = "";
        negativeSign = "-";
    }
}

namespace {

// One mutex guards the record map. Callers keep pointers to records, so the map must not move a
// record once it has been inserted.
struct NumberFormatCache {
    std::mutex lock;
    LocaleNumberFormatCache records;
};

NumberFormatCache& TheNumberFormatCache() {
    // Built on first use, and C++ makes that static initialization thread-safe.
    static NumberFormatCache cache;
    return cache;
}

// Reads the settings in order and stops at the first that cannot be read.
void ReadNumberFormat(LCID id, NumberFormat& f, bool throwFlag) {
    using namespace platform;
    // A zero return means the setting was read. On failure, out keeps its previous value.
    auto ch = [&](uint32_t setting, char& out) {
        char c = 0;
        if (GetLocaleChar(id, setting, &c, throwFlag) != 0)
            return false;
        out = c;
        return true;
    };
    auto text = [&](uint32_t setting, std::string& out) {
        return GetLocaleText(id, setting, out, throwFlag) == 0;
    };
    (void)(ch(LOCALE_SDECIMAL, f.decimalChar) && ch(LOCALE_STHOUSAND, f.thousandsChar) &&
           text(LOCALE_SGROUPING, f.grouping) && ch(LOCALE_SMONDECIMALSEP, f.monDecimalChar) &&
           ch(LOCALE_SMONTHOUSANDSEP, f.monThousandsChar) &&
           text(LOCALE_SMONGROUPING, f.monGrouping) && text(LOCALE_IPOSSIGNPOSN, f.positiveSign) &&
           text(LOCALE_INEGSIGNPOSN, f.negativeSign));
}

// The number category of a composite locale name ("LC_CTYPE=...;LC_NUMERIC=hu_HU...;...").
std::string NumericLocaleName(const std::string& name) {
    // A name without an LC_NUMERIC part is returned whole. "LC_CTYPE=C;LC_NUMERIC=de_DE;LC_TIME=C"
    // gives "de_DE". When numeric is the last category, find returns npos and substr takes the
    // rest of the text.
    size_t at = name.find("LC_NUMERIC=");
    if (at == npos)
        return name;
    at += std::strlen("LC_NUMERIC=");
    return name.substr(at, name.find(';', at) - at);
}

char DecimalOf(const std::locale* loc, bool monetary) {
    // An empty name with a null locale makes GetLocaleNumberFormat use the global std::locale.
    const NumberFormat* f = GetLocaleNumberFormat(loc, "");
    return monetary ? f->monDecimalChar : f->decimalChar;
}

// The decimal point the runtime's printf writes and its parsers expect.
const char* RuntimeDecimalPoint() {
    const char* dp = std::localeconv()->decimal_point;
    // Falls back to "." when the runtime reports a null or empty decimal point.
    return dp && *dp ? dp : ".";
}

[[noreturn]] void ThrowInvalid(const std::string& text) {
    throw QorExceptBaseArg(13, QOR_HERE, StrVector(text), nullptr);
}

bool AllDigits(const std::string& text, size_t from, size_t to, const std::locale* loc) {
    // An empty range counts as invalid, so an exponent with no digits, as in "1e", is refused.
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (!IsOfClass(text[i], std::ctype_base::digit, loc))
            return false;
    return true;
}

std::string SignedExponent(long long x) {
    char buf[32];
    // The sign is always written: 3 gives "e+3" and -2 gives "e-2".
    std::snprintf(buf, sizeof buf, "e%+lld", x);
    return buf;
}

// Exponents beyond any floating value's are refused rather than written out.
constexpr long long kMaxExponent = 9999;

template <class T>
std::string RadixText(T value, int radix) {
    if (radix < 2 || radix > 36)
        throw QorExceptBaseArg(13, QOR_HERE, StrVector() << radix, nullptr);
    // 72 bytes hold a 64-bit value in base 2, which is 64 digits plus a sign.
    char buf[72];
    // Only signed values in base 10 keep their sign. In any other radix a negative value is
    // written in its unsigned form, so int -1 in base 16 gives "ffffffff".
    std::to_chars_result r =
        std::is_signed_v<T> && radix == 10
            ? std::to_chars(buf, buf + sizeof buf, value, 10)
            : std::to_chars(buf, buf + sizeof buf, static_cast<std::make_unsigned_t<T>>(value),
                            radix);
    return std::string(buf, r.ptr);
}

int32_t Saturate32(long long v) {
    // Clamps to the int32 range: 3000000000 becomes 2147483647.
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// Skips blanks and one sign, then reads digits until the first that is invalid in the base. Only
// uppercase A-F count in base 16, and no 0x prefix is skipped, so "0x1F" gives 0. The accumulator
// wraps modulo 2^32, and a null text gives 0.
int32_t ParseDigits(const char* text, unsigned base) {
    if (!text)
        return 0;
    const char* p = text;
    while (std::isspace(U(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    uint32_t acc = 0;
    for (;; ++p) {
        unsigned d;
        if (*p >= '0' && *p <= '9')
            d = static_cast<unsigned>(*p - '0');
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            d = static_cast<unsigned>(*p - 'A' + 10);
        else
            break;
        if (d >= base)
            break;
        acc = acc * base + d;
    }
    return static_cast<int32_t>(negative ? 0u - acc : acc);
}

}  // namespace

// The cache is checked under the lock, the record is built without it, and then it is inserted. If
// two threads build the same name, emplace keeps the first record and both threads receive the
// stored one.
const NumberFormat* GetNumberFormat(const char* name, bool throwFlag) {
    std::string key = name ? name : "";
    NumberFormatCache& cache = TheNumberFormatCache();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        auto it = cache.records.find(key);
        if (it != cache.records.end())
            return &it->second;
    }
    NumberFormat record;
    // A setting that cannot be read keeps its "C" value, never a zero character.
    record.SetCValues(2);
    // The name "C" skips the system lookup and keeps the C values.
    if (key != "C") {
        LCID id = LcidFromLocaleName(key.c_str());
        // An unknown name falls back to the default locale name, or to "C" when that is the same
        // name, so the recursion ends. The result is cached under the fallback's name, not under
        // key.
        if (id == 0) {
            std::string fallback = GetDefaultLocaleName(true, false, false);
            return GetNumberFormat(fallback != key ? fallback.c_str() : "C", throwFlag);
        }
        ReadNumberFormat(id, record, throwFlag);
        record.trueText = "true";
        record.falseText = "false";
    }
    std::lock_guard<std::mutex> guard(cache.lock);
    return &cache.records.emplace(key, std::move(record)).first->second;
}

// An explicit locale wins over a name, and a name wins over the global locale. A name that
// MakeLocale rejects with runtime_error is used as it stands. Only the LC_NUMERIC part of the
// result selects the record, and lookup runs with throwFlag false.
const NumberFormat* GetLocaleNumberFormat(const std::locale* loc, const char* name) {
    std::string localeName;
    if (loc) {
        localeName = loc->name();
    } else if (name && *name) {
        try {
            localeName = platform::MakeLocale(name).name();
        } catch (const std::runtime_error&) {
            localeName = name;
        }
    } else {
        localeName = std::locale().name();
    }
    return GetNumberFormat(NumericLocaleName(localeName).c_str(), false);
}

std::string GetDefaultLocaleText(bool user, uint32_t setting, bool throwFlag) {
    LCID id = user ? platform::UserDefaultLcid() : platform::SystemDefaultLcid();
    std::string out;
    // A failed read gives an empty string rather than a partial text.
    if (GetLocaleText(id, setting, out, throwFlag) != 0)
        return "";
    return out;
}

// ---- Number to text ---------------------------------------------------------------

std::string ToString(double value, int decimals, char decimalChar) {
    // NaN and any magnitude below DBL_MIN, zero and subnormals included, become 0. Positive and
    // negative infinity throw with different codes.
    if (std::isnan(value) || std::fabs(value) < DBL_MIN)
        value = 0;
    if (value > DBL_MAX)
        throw QorExceptBaseArg(10, QOR_HERE, StrVector(), nullptr);
    if (value < -DBL_MAX)
        throw QorExceptBaseArg(11, QOR_HERE, StrVector(), nullptr);
    // By default DBL_DIG significant digits are used (15 for IEEE doubles). With a decimals count,
    // precision is the whole-part digit count plus decimals: 1234.5 with 2 gives 6, while 1e12
    // with 5 gives 18 and throws.
    long long precision = DBL_DIG;
    if (decimals >= 0) {
        double whole = std::trunc(std::fabs(value));
        char digits[400];
        // The digits buffer is used only for its length. A whole part below 1 counts no digits, so
        // 0.25 with 2 decimals gets precision 2.
        int intDigits = whole < 1 ? 0 : std::snprintf(digits, sizeof digits, "%.0f", whole);
        precision = static_cast<long long>(decimals) + intDigits;
        if (precision > DBL_DIG)
            throw QorExceptBaseArg(10, QOR_HERE,
                                   StrVector("ToString (Radix > DBL_DIG)")
                                       << precision << static_cast<int>(DBL_DIG),
                                   nullptr);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", static_cast<int>(precision), value);
    std::string text = buf;
    // %g writes the runtime's own decimal point; put the asked one in its place.
    const char* point = RuntimeDecimalPoint();
    size_t at = text.find(point);
    if (at != npos)
        text.replace(at, std::strlen(point), 1, decimalChar);
    // %g may switch to exponent form, so "1e-05" is first expanded to "0.00001" before decimals
    // are padded or cut.
    return FormatDecimals(FromExponentForm(text, decimalChar, nullptr), decimals, decimalChar);
}

std::string ToString(double value, int decimals, const std::locale* loc, bool monetary) {
    return ToString(value, decimals, DecimalOf(loc, monetary));
}

std::string ToString(double value, int decimals) {
    return ToString(value, decimals, DecimalOf(nullptr, false));
}

// With 0 decimals the text is cut at the decimal char without rounding: "3.75" becomes "3".
// Negative decimals only drop a trailing decimal char. Positive decimals pad with zeros but never
// shorten: "3.1" with 3 gives "3.100", and "3.14159" with 2 is unchanged.
std::string FormatDecimals(const std::string& text, int decimals, char decimalChar) {
    size_t at = text.find(decimalChar);
    if (decimals == 0)
        return at == npos ? text : text.substr(0, at);
    if (decimals < 0) {
        bool trailing = !text.empty() && text.back() == decimalChar;
        return trailing ? text.substr(0, text.size() - 1) : text;
    }
    std::string result = text;
    if (at == npos) {
        at = result.size();
        result.push_back(decimalChar);
    }
    size_t have = result.size() - at - 1;
    if (have < static_cast<size_t>(decimals))
        result.append(decimals - have, '0');
    return result;
}

std::string FormatDecimals(const std::string& text, int decimals, const std::locale* loc,
                           bool monetary) {
    return FormatDecimals(text, decimals, DecimalOf(loc, monetary));
}

std::string FormatDecimals(const std::string& text, int decimals) {
    return FormatDecimals(text, decimals, DecimalOf(nullptr, true));
}

std::string FromExponentForm(const std::string& text, char decimalChar, const std::locale* loc) {
    size_t e = text.find_first_of("eE");
    if (e == npos)
        return text;
    // One punctuation character after the e is taken as the exponent's sign.
    size_t digits = e + 1;
    if (digits < text.size() && IsOfClass(text[digits], std::ctype_base::punct, loc))
        ++digits;
    if (!AllDigits(text, digits, text.size(), loc))
        ThrowInvalid(text);
    long long x = 0;
    auto parsed = std::from_chars(text.data() + digits, text.data() + text.size(), x);
    // Exponents above kMaxExponent are refused, which also bounds the number of zeros appended
    // below.
    if (parsed.ec != std::errc() || x > kMaxExponent)
        ThrowInvalid(text);
    if (digits > e + 1 && text[e + 1] == '-')
        x = -x;
    // A punctuation sign other than + or - is skipped, but it makes the exponent 0.
    if (digits > e + 1 && text[e + 1] != '-' && text[e + 1] != '+')
        x = 0;

    std::string sign;
    std::string m = text.substr(0, e);
    if (!m.empty() && (m[0] == '-' || m[0] == '+')) {
        sign = m.substr(0, 1);
        m.erase(0, 1);
    }
    size_t point = m.find(decimalChar);
    std::string result;
    // A positive exponent moves the point right: "1.25e+1" gives "12.5", and "1.2e+3" is padded to
    // "1200".
    if (x > 0) {
        size_t shift = static_cast<size_t>(x);
        if (point == npos) {
            result = m + std::string(shift, '0');
        } else {
            std::string whole = m.substr(0, point), fraction = m.substr(point + 1);
            if (fraction.size() > shift)
                result = whole + fraction.substr(0, shift) + decimalChar + fraction.substr(shift);
            else
                result = whole + fraction + std::string(shift - fraction.size(), '0');
        }
    } else if (x < 0) {
        // A negative exponent puts -x-1 zeros after "0.", followed by every mantissa digit:
        // "2.5e-3" gives "0.0025".
        std::string mantissaDigits = m;
        if (point != npos)
            mantissaDigits.erase(point, 1);
        result = std::string("0") + decimalChar + std::string(static_cast<size_t>(-x - 1), '0') +
                 mantissaDigits;
    } else {
        result = m;
    }
    return sign + result;
}

std::string FromExponentForm(const std::string& text, const std::locale* loc, bool monetary) {
    return FromExponentForm(text, DecimalOf(loc, monetary), loc);
}

std::string ToExponentForm(const std::string& text, char decimalChar, const std::locale* loc) {
    // Text already in exponent form is returned unchanged. Otherwise the first digit that is not 0
    // leads the mantissa.
    if (text.find_first_of("eE") != npos)
        return text;
    size_t point = text.find(decimalChar);
    size_t first = npos;
    for (size_t i = 0; i < text.size() && first == npos; ++i)
        if (text[i] != '0' && text[i] != decimalChar)
            first = i;
    if (first == npos) {
        // An all-zero text is accepted as plain digits or as digits on both sides of a single
        // point, and it becomes "0.0e+0".
        bool valid = point == npos ? !text.empty()
                                   : point > 0 && point + 1 < text.size() &&
                                         text.find(decimalChar, point + 1) == npos;
        if (!valid)
            ThrowInvalid(text);
        return "0.0e+0";
    }
    std::string lead(1, text[first]);
    if (point != npos) {
        if (!AllDigits(text, 0, point, loc) || !AllDigits(text, point + 1, text.size(), loc))
            ThrowInvalid(text);
        long long pointPos = static_cast<long long>(point),
                  firstPos = static_cast<long long>(first);
        // The leading digit lies after the point: "0.0042" has point 1 and first 3, giving "4.2"
        // plus SignedExponent(1-3), that is "4.2e-2".
        if (first > point)
            return lead + decimalChar + text.substr(first + 1) +
                   SignedExponent(pointPos - firstPos);
        // The leading digit lies before the point: "123.45" has first 0 and point 3, giving
        // "1.2345e+2".
        return lead + decimalChar + text.substr(first + 1, point - first - 1) +
               text.substr(point + 1) + SignedExponent(pointPos - firstPos - 1);
    }
    if (!AllDigits(text, 0, text.size(), loc))
        ThrowInvalid(text);
    // Without a point, trailing zeros are dropped and this branch writes a literal ".": "1200"
    // gives "1.2e+3".
    std::string rest = text.substr(first + 1);
    rest.erase(rest.find_last_not_of('0') + 1);
    return lead + "." + rest + SignedExponent(static_cast<long long>(text.size() - first - 1));
}

std::string ToExponentForm(const std::string& text, const std::locale* loc, bool monetary) {
    return ToExponentForm(text, DecimalOf(loc, monetary), loc);
}

std::string ToString(int value, int radix) {
    return RadixText(value, radix);
}
std::string ToString(unsigned int value, int radix) {
    return RadixText(value, radix);
}
std::string ToString(long value, int radix) {
    return RadixText(value, radix);
}
std::string ToString(unsigned long value, int radix) {
    return RadixText(value, radix);
}
std::string ToString(long long value, int radix) {
    return RadixText(value, radix);
}
std::string ToString(unsigned long long value, int radix) {
    return RadixText(value, radix);
}

// ---- Text to number ------------------------------------------------------------------

double ToDouble(const std::string& text, const std::string& decimalText) {
    // The caller's decimal text is replaced everywhere by the runtime's point because atof reads
    // with the current C locale; "1,5" with "," becomes "1.5". An empty decimalText leaves the
    // text as it is.
    std::string copy =
        decimalText.empty() ? text : ReplaceAll(text, decimalText, RuntimeDecimalPoint());
    return std::atof(copy.c_str());
}

double ToDouble(const std::string& text, const char* decimalText) {
    return ToDouble(text, std::string(decimalText ? decimalText : ""));
}

double ToDouble(const std::string& text, bool monetary) {
    return ToDouble(text, std::string(1, DecimalOf(nullptr, monetary)));
}

double ToDouble(const std::string& text, const std::locale* loc, bool monetary) {
    return ToDouble(text, std::string(1, DecimalOf(loc, monetary)));
}

double ToDouble(const std::string& text, uint16_t& used, const std::string& decimalText) {
    std::string copy =
        decimalText.empty() ? text : ReplaceAll(text, decimalText, RuntimeDecimalPoint());
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // used is measured in the copy after replacement and is narrowed to 16 bits.
    used = static_cast<uint16_t>(end - copy.c_str());
    return value;
}

double ToDouble(const std::string& text, uint16_t& used, const char* decimalText) {
    return ToDouble(text, used, std::string(decimalText ? decimalText : ""));
}

double ToDouble(const std::string& text, uint16_t& used, bool monetary) {
    return ToDouble(text, used, std::string(1, DecimalOf(nullptr, monetary)));
}

double ToDouble(const std::string& text, uint16_t& used, const std::locale* loc, bool monetary) {
    return ToDouble(text, used, std::string(1, DecimalOf(loc, monetary)));
}

int32_t ToInt(const std::string& text) {
    // strtoll reads base 10 and gives 0 for text it cannot read; the result is then clamped to
    // int32.
    return Saturate32(std::strtoll(text.c_str(), nullptr, 10));
}

int32_t ToLong(const std::string& text) {
    return ToInt(text);
}

int32_t ToLong(const std::string& text, uint16_t& used) {
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    used = static_cast<uint16_t>(end - text.c_str());
    return Saturate32(v);
}

uint32_t ToULong(const std::string& text, uint16_t& used) {
    char* end = nullptr;
    // errno is cleared first so that ERANGE reflects only this call. A value beyond 64 bits gives
    // UINT32_MAX.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    used = static_cast<uint16_t>(end - text.c_str());
    if (errno == ERANGE)
        return UINT32_MAX;
    // A negated text arrives as its 64-bit complement; keep its 32-bit form.
    if (v > UINT32_MAX && 0ull - v > UINT32_MAX)
        return UINT32_MAX;
    // "-5" arrives as 2^64-5 and returns 4294967291, while "5000000000" fails both tests and
    // returns UINT32_MAX.
    return static_cast<uint32_t>(v);
}

int32_t HexToInt(const char* text) {
    return ParseDigits(text, 16);
}
int32_t OctToInt(const char* text) {
    return ParseDigits(text, 8);
}

}  // namespace qorutils

StrVector& StrVector::operator<<(double v) {
    // Decimals -1 keeps DBL_DIG significant digits, drops a trailing decimal char and uses the
    // global locale's decimal char.
    push_back(qorutils::ToString(v, -1));
    return *this;
}

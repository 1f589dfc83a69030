/*
 * Parses and evaluates the SQL value functions: quoted parameter lists, TO_DATE with a mask, the
 * arguments of TO_CHAR and SUBSTR, ENCODE, "name.nextval" sequence references, range checks of
 * number text against field types, and date-time conversion to and from field text. CallArguments
 * strips a call's name and parentheses, and ParseParamList splits the rest into quoted parameters;
 * the call parsers chain these two. Every failure goes through Fail, which throws DbDescError
 * kBadFieldOperation placed at the token being evaluated.
 */
#include "GenModules/QorCliStl/RecSqlValue.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorUtils/ByteRotator.h"
#include "GenModules/QorUtils/QorUtils.h"

namespace sqlvalue {

using namespace qorutils;

namespace {

constexpr char kQuote = '\'';
constexpr char kEscape = '\\';
const char kWrongList[] = "Wrong paremeter list.";

[[noreturn]] void Fail(const std::string& message, const SqlToken& at) {
    ThrowSqlErrorAt(dberr::kBadFieldOperation, message, at, QOR_HERE);
}

std::string TrimBlanks(const std::string& text) {
    return Trim(text, " \t");
}

// The text between the parentheses of NAME(...). With `blanksFirst` the rest
// after the name may begin with blanks and tabs; otherwise "(" must follow
// the name directly.
std::string CallArguments(const std::string& call, size_t nameLength, bool blanksFirst,
                          const SqlToken& at) {
    // `nameLength` is the length of the function name: 7 for TO_DATE and TO_CHAR, 6 for SUBSTR and
    // ENCODE. For example, "TO_DATE ('x','y')" with blanks allowed becomes "('x','y')" after
    // trimming, and the call returns "'x','y'".
    std::string rest = call.size() > nameLength ? call.substr(nameLength) : std::string();
    if (blanksFirst)
        rest = TrimBlanks(rest);
    if (rest.empty() || rest.front() != '(')
        Fail("Missing open parentheses: " + call, at);
    // A lone "(" has size 1, so it fails as a missing close parenthesis rather than yielding an
    // empty argument.
    if (rest.size() < 2 || rest.back() != ')')
        Fail("Missing close parentheses: " + call, at);
    return TrimBlanks(rest.substr(1, rest.size() - 2));
}

bool ReadInt(const std::string& text, int32_t& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && end == last && first != last;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The index of a mask letter in year, month, day, hour, minute, second order.
int PartOf(char maskChar) {
    switch (maskChar) {
        case 'Y':
            return 0;
        case 'M':
            return 1;
        case 'D':
            return 2;
        case 'H':
            return 3;
        case 'm':
            return 4;
        case 'S':
            return 5;
        default:
            return -1;
    }
}

}  // namespace

void ParseParamList(const std::string& text, StrVector& list, const SqlToken& at) {
    if (text.size() < 2)
        Fail("Missing parameter.", at);
    if (text[0] != kQuote)
        Fail("Missing string begin delimeter.", at);
    // A backslash takes the next character literally, so "'a\'b', 'c'" yields "a'b" and then "c".
    // A backslash as the last character counts as an unclosed parameter.
    size_t i = 1;
    while (true) {
        std::string param;
        for (;;) {
            if (i >= text.size() || (text[i] == kEscape && i + 1 >= text.size()))
                Fail("Missing string end delimeter.", at);
            if (text[i] == kQuote)
                break;
            if (text[i] == kEscape)
                ++i;
            param += text[i++];
        }
        list.push_back(std::move(param));
        ++i;
        // Reaching the end right after a closing quote ends the list. Any other trailing text must
        // lead to another quoted parameter.
        if (i >= text.size())
            return;
        // Between two parameters: exactly one comma before the next quote.
        const size_t next = text.find(kQuote, i);
        // Blanks may stand around the comma, but "'a' 'b'" (no comma) and "'a',,'b'" (two commas)
        // both fail. So does text after the last quote that holds no quote.
        if (next == std::string::npos || CountChar(text.substr(i, next - i), ',') != 1)
            Fail(kWrongList, at);
        i = next + 1;
    }
}

void ConvertToDate(const std::string& call, qorDate::QorDateTime& out, const SqlToken& at) {
    StrVector params;
    ParseParamList(CallArguments(call, 7, true, at), params, at);
    if (params.size() != 2)
        Fail("Cannot convert field value - parameter number is invalid: " + call, at);
    const std::string& date = params[0];
    const std::string& mask = params[1];
    if (date.size() != mask.size())
        Fail("Cannot convert field value - parameters length is not equal: " + call, at);

    // With mask "DD.MM.YYYY" and date "05.03.2024", the day, month and year parts get 5, 3 and
    // 2024. Mask characters that are not Y, M, D, H, m or S must match the date character exactly.
    int32_t parts[6] = {};
    for (size_t i = 0; i < mask.size(); ++i) {
        const int part = PartOf(mask[i]);
        if (part < 0) {
            if (date[i] != mask[i])
                Fail("Bad date time value: " + date + " - bad character in position " +
                         std::to_string(i) + ".",
                     at);
            continue;
        }
        if (!IsDigit(date[i]))
            Fail("Bad date time value: " + date + " character in position " + std::to_string(i) +
                     " not a number.",
                 at);
        // Beyond four digits a part can only be out of range; keep it so.
        parts[part] = std::min(parts[part] * 10 + (date[i] - '0'), 100000);
    }
    // The cap at 100000 keeps the accumulation from overflowing. Any part above SHRT_MAX is
    // rejected here, so the int16_t casts below cannot wrap.
    for (int32_t p : parts)
        if (p > SHRT_MAX)
            Fail("Bad date time value: " + date + " is not a valid date and time.", at);
    if (!out.Set(static_cast<int16_t>(parts[0]), static_cast<int16_t>(parts[1]),
                 static_cast<int16_t>(parts[2]), static_cast<int16_t>(parts[3]),
                 static_cast<int16_t>(parts[4]), static_cast<int16_t>(parts[5]), true))
        Fail("Bad date time value: " + date + " is not a valid date and time.", at);
}

std::string FormatDateMask(const qorDate::QorDateTime& value, const std::string& mask) {
    int16_t fields[6] = {};
    // A null value, or one whose fields cannot be read, formats as an empty string whatever the
    // mask.
    if (value.IsNull() ||
        !value.Get(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], true))
        return std::string();
    std::string out;
    for (size_t i = 0; i < mask.size();) {
        const int part = PartOf(mask[i]);
        if (part < 0) {
            out += mask[i++];
            continue;
        }
        // A run of one mask letter is one field, zero-padded to the run's length. If the number is
        // longer, only its last digits are kept: year 2024 under "YY" gives "24", and month 3
        // under "MM" gives "03".
        size_t run = 1;
        while (i + run < mask.size() && mask[i + run] == mask[i])
            ++run;
        std::string digits = std::to_string(fields[part]);
        if (digits.size() < run)
            digits.insert(0, run - digits.size(), '0');
        out += digits.substr(digits.size() - run);
        i += run;
    }
    return out;
}

ToCharCall ParseToChar(const std::string& call, const SqlToken& at) {
    const std::string inner = CallArguments(call, 7, true, at);
    // The first comma splits the argument from the mask, and the mask must be exactly one quoted
    // parameter. For example, "TO_CHAR(d, 'YYYY')" gives argument "d" and mask "YYYY".
    const size_t comma = inner.find(',');
    ToCharCall result;
    result.argument = TrimBlanks(inner.substr(0, comma));
    if (comma == std::string::npos || result.argument.empty())
        Fail(kWrongList, at);
    StrVector params;
    ParseParamList(TrimBlanks(inner.substr(comma + 1)), params, at);
    if (params.size() != 1)
        Fail(kWrongList, at);
    result.mask = params[0];
    return result;
}

SubstrCall ParseSubstr(const std::string& call, const SqlToken& at) {
    const std::string inner = CallArguments(call, 6, false, at);
    StrVector pieces;
    size_t from = 0;
    // The text is split at every comma, and each piece is trimmed. "SUBSTR(name, 2, 3)" gives
    // column "name", start 2 and length 3. A missing length leaves `result.length` unset.
    for (size_t comma = inner.find(',');; comma = inner.find(',', from)) {
        pieces.push_back(TrimBlanks(inner.substr(from, comma - from)));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    SubstrCall result;
    result.column = pieces[0];
    int32_t length = 0;
    if (pieces.size() < 2 || pieces.size() > 3 || result.column.empty() ||
        !ReadInt(pieces[1], result.start) || (pieces.size() == 3 && !ReadInt(pieces[2], length)))
        Fail(kWrongList, at);
    if (pieces.size() == 3)
        result.length = length;
    return result;
}

std::string Substr(const std::string& value, int32_t start, std::optional<int32_t> length) {
    const int64_t size = static_cast<int64_t>(value.size());
    // The start counts from 1, and 0 acts as 1. A negative start counts from the end: with size 5
    // and start -2, the substring begins at index 3. An out-of-range start or a length below 1
    // gives an empty string, and a length past the end takes the rest.
    int64_t from = start > 0 ? int64_t{start} - 1 : start == 0 ? 0 : size + start;
    if (from < 0 || from >= size || (length && *length < 1))
        return std::string();
    return value.substr(static_cast<size_t>(from),
                        length ? static_cast<size_t>(*length) : std::string::npos);
}

std::string Encode(const std::string& call, const SqlToken& at) {
    StrVector params;
    ParseParamList(CallArguments(call, 6, false, at), params, at);
    if (params.size() != 1)
        Fail("Cannot encode field value - parameter number is invalid: " + call, at);
    // The single parameter is upper-cased before ByteRotator encodes its bytes in place over the
    // whole length.
    std::string text = ToUpper(params[0]);
    ByteRotator().Encode(static_cast<int32_t>(text.size()), text.data());
    return text;
}

bool IsSequenceValue(std::string& value) {
    // The text before the first dot is the sequence name. For example, "SEQ.NextVal" becomes "SEQ"
    // and returns true. When the result is false, `value` is left unchanged.
    const size_t dot = value.find('.');
    if (dot == std::string::npos || !EqualNoCase(value.substr(dot + 1), "nextval") ||
        value.size() - dot - 1 != 7)
        return false;
    value.resize(dot);
    return true;
}

bool IsNumberField(char type) {
    return type == 'd' || type == 'i' || type == 'l' || type == 's' || type == 'F' || type == 'f';
}

bool IsWholeNumber(std::string_view text, char type, bool isUnsigned) {
    // Types other than d, i, l, s, F and f pass unchecked.
    if (!IsNumberField(type))
        return true;
    size_t i = 0;
    auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        return i - from;
    };
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    const size_t first = i;
    if (type != 'F' && type != 'f') {
        // An integer takes an optional sign and then only digits. Leading zeros are dropped before
        // the digit count, so "-00042" is checked as -42.
        if (digits() == 0 || i != text.size())
            return false;
        // Up to 10 significant digits fit in 64 bits with room; more is out of range.
        std::string_view number = text.substr(first);
        while (number.size() > 1 && number[0] == '0')
            number.remove_prefix(1);
        if (number.size() > 10)
            return false;
        int64_t value = 0;
        std::from_chars(number.data(), number.data() + number.size(), value);
        if (negative)
            value = -value;
        // 'd' and unsigned 'l' take 0..UINT32_MAX, and 's' takes the 16-bit range of its
        // signedness. 'i' and signed 'l' take the int32 range; 'i' does so even when unsigned.
        int64_t low = INT32_MIN, high = INT32_MAX;
        if (type == 'd' || (type == 'l' && isUnsigned)) {
            low = 0;
            high = UINT32_MAX;
        } else if (type == 's') {
            low = isUnsigned ? 0 : INT16_MIN;
            high = isUnsigned ? UINT16_MAX : INT16_MAX;
        }
        return value >= low && value <= high;
    }
    // The mantissa needs at least one digit, before or after the optional '.'. An exponent, if
    // present, needs digits after its optional sign.
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (digits() == 0)
            return false;
    }
    if (i != text.size())
        return false;
    // from_chars takes no leading '+'.
    const std::string_view number = text.substr(text[0] == '+' ? 1 : 0);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
        return false;
    // 'F' accepts any finite double, while 'f' must also fit in a float's magnitude.
    return type == 'F' || std::fabs(value) <= FLT_MAX;
}

bool DateTimeFieldText(const qorDate::QorDateTime& value, char type, std::string& out) {
    // 'F' fields hold the date-time as a double, and 'l' fields hold it as seconds. Seconds
    // outside the int32 range fail, as does any other type.
    if (type == 'F') {
        out = ToString(value.ToDouble(false), -1);
        return true;
    }
    if (type == 'l') {
        const time_t t = value.ToTimeT(false);
        if (t < INT32_MIN || t > INT32_MAX)
            return false;
        out = std::to_string(t);
        return true;
    }
    return false;
}

bool DateTimeFromFieldText(const std::string& text, char type, qorDate::QorDateTime& out) {
    if (type == 'F') {
        uint16_t used = 0;
        const double number = ToDouble(text, used, ".");
        return used > 0 && out.SetDouble(number, false, false);
    }
    if (type == 'l') {
        // The seconds must be a whole int32 in the form ReadInt accepts: an optional '+' or '-'
        // followed by digits only.
        int32_t seconds = 0;
        return ReadInt(text, seconds) && out.SetTimeT(seconds, false, false);
    }
    return false;
}

}  // namespace sqlvalue

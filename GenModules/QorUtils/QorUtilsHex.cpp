// Hexadecimal texts and the conversions between UTF-8 and the ANSI code page.
#include <cstdlib>
#include <cstring>
#include <new>

#include "GenModules/QorUtils/QorBuf.h"
#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "GenModules/QorUtils/QorWinUtils.h"
#include "Platform/AsciiText.h"
#include "Platform/CodePage.h"

namespace qorutils {

// ---- Hexadecimal texts, code pages and whole files ------------------------------

namespace {

int HexValue(char c) {
    return platform::HexDigitValue(c);
}

// The bytes of a hexadecimal text; false for an empty text (nothing to do).
bool DecodeHex(const std::string& text, const std::string& separators, std::string& bytes) {
    if (text.empty())
        return false;
    // Blanks, tabs and line breaks always separate runs, in addition to the caller's separators,
    // so "0A 1B\r\n2C" decodes as three one-byte runs.
    const std::string set = separators + "\r\n \t";
    bytes.clear();
    // Each run of non-separator characters is decoded on its own, and the search resumes after the
    // run's end.
    size_t pos = text.find_first_not_of(set);
    while (pos != std::string::npos) {
        size_t end = text.find_first_of(set, pos);
        if (end == std::string::npos)
            end = text.size();
        // A run must have even length because two characters make one byte, so a run such as "ABC"
        // throws.
        if ((end - pos) % 2 != 0)
            throw QorExceptBase(18, QOR_HERE, nullptr);
        for (; pos < end; pos += 2) {
            const int high = HexValue(text[pos]), low = HexValue(text[pos + 1]);
            // A negative value from HexValue marks a character that is not a hex digit, and the
            // whole text is rejected.
            if (high < 0 || low < 0)
                throw QorExceptBase(18, QOR_HERE, nullptr);
            // The high digit counts sixteen times the low one: "7F" gives 7*16+15 = 127.
            bytes += static_cast<char>(high * 16 + low);
        }
        pos = text.find_first_not_of(set, end);
    }
    // A text made only of separators also returns true, with bytes left empty.
    return true;
}

// An empty buffer yields an empty literal instead of its data pointer, so callers still receive a
// valid address together with size 0.
const char* BytesOf(const QorBuf& data) {
    return data.IsEmpty() ? "" : data.GetData();
}
uint32_t SizeOf(const QorBuf& data) {
    return static_cast<uint32_t>(data.GetSize());
}

// The converted block handed to a buffer (the terminator included).
bool ConvertInto(const char* text, uint32_t from, uint32_t to, QorBuf& out, bool throwFlag) {
    char* block = nullptr;
    int32_t n = ConvertCodePage(text, from, &block, to, throwFlag);
    // A null block means nothing was produced, and out is left as it was.
    if (!block)
        return false;
    // When the reported count is not positive but a block exists, the size is taken as strlen plus
    // the terminator.
    out.Attach(block, n > 0 ? n : static_cast<int32_t>(std::strlen(block) + 1));
    return true;
}

bool ConvertInto(const std::string& text, uint32_t from, uint32_t to, std::string& out,
                 bool throwFlag) {
    QorBuf converted;
    if (!ConvertInto(text.c_str(), from, to, converted, throwFlag))
        return false;
    // The buffer's size includes the terminator, so one is subtracted to copy only the characters.
    out.assign(converted.GetData(), static_cast<size_t>(converted.GetSize()) - 1);
    return true;
}

}  // namespace

uint32_t ToHex(const void* data, uint32_t length, std::string& out) {
    out.clear();
    // The length is widened to size_t before doubling so that a length near the 32-bit limit does
    // not wrap.
    out.reserve(size_t{length} * 2);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < length; ++i)
        platform::AppendHexByte(out, bytes[i]);
    return static_cast<uint32_t>(out.size());
}

uint32_t ToHex(const QorBuf& data, std::string& out) {
    return ToHex(BytesOf(data), SizeOf(data), out);
}

std::string ToHex(const std::string& text) {
    std::string out;
    ToHex(text.data(), static_cast<uint32_t>(text.size()), out);
    return out;
}

void HexDump(const void* data, uint32_t length, std::string& out, uint32_t lineWidth,
             const std::string& separator, uint32_t indent) {
    const std::string indentText(indent, ' ');
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // out is replaced rather than appended to, and each line, the first included, starts with the
    // indent.
    out = indentText;
    size_t lineStart = 0;
    for (uint32_t i = 0; i < length; ++i) {
        platform::AppendHexByte(out, bytes[i]);
        // A line breaks when its current width plus one separator and two more characters would
        // pass lineWidth. For example, with width 8, separator " " and no indent, "00 01 02" fills
        // the first line. The break takes the separator's place, and the last byte is still
        // followed by a separator or a break.
        if (out.size() - lineStart + separator.size() + 2 > lineWidth) {
            out += "\r\n";
            lineStart = out.size();
            out += indentText;
        } else {
            out += separator;
        }
    }
}

void HexDump(const QorBuf& data, std::string& out, uint32_t lineWidth, const std::string& separator,
             uint32_t indent) {
    HexDump(BytesOf(data), SizeOf(data), out, lineWidth, separator, indent);
}

// For an empty text, out keeps its earlier contents, because Assign is reached only when DecodeHex
// returns true.
void FromHex(const std::string& text, QorBuf& out, const std::string& separators) {
    std::string bytes;
    if (DecodeHex(text, separators, bytes))
        out.Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string FromHex(const std::string& text, const std::string& separators) {
    std::string bytes;
    DecodeHex(text, separators, bytes);
    return bytes;
}

// The block comes from malloc, so the caller releases it with free. An all-separator text sets
// data to null and length to 0, while an empty text leaves both untouched.
void FromHex(const std::string& text, char*& data, uint32_t& length,
             const std::string& separators) {
    std::string bytes;
    if (!DecodeHex(text, separators, bytes))
        return;
    char* block = nullptr;
    if (!bytes.empty()) {
        block = static_cast<char*>(std::malloc(bytes.size()));
        if (!block)
            throw std::bad_alloc();
        std::memcpy(block, bytes.data(), bytes.size());
    }
    data = block;
    length = static_cast<uint32_t>(bytes.size());
}

int32_t Utf8ToAnsi(const char* text, char** out, bool throwFlag) {
    return ConvertCodePage(text, platform::kUtf8CodePage, out, platform::kAnsiCodePage, throwFlag);
}

int32_t AnsiToUtf8(const char* text, char** out, bool throwFlag) {
    return ConvertCodePage(text, platform::kAnsiCodePage, out, platform::kUtf8CodePage, throwFlag);
}

bool Utf8ToAnsi(const char* text, QorBuf& out, bool throwFlag) {
    return ConvertInto(text, platform::kUtf8CodePage, platform::kAnsiCodePage, out, throwFlag);
}

bool AnsiToUtf8(const char* text, QorBuf& out, bool throwFlag) {
    return ConvertInto(text, platform::kAnsiCodePage, platform::kUtf8CodePage, out, throwFlag);
}

bool Utf8ToAnsi(const std::string& text, std::string& out, bool throwFlag) {
    return ConvertInto(text, platform::kUtf8CodePage, platform::kAnsiCodePage, out, throwFlag);
}

bool AnsiToUtf8(const std::string& text, std::string& out, bool throwFlag) {
    return ConvertInto(text, platform::kAnsiCodePage, platform::kUtf8CodePage, out, throwFlag);
}

}  // namespace qorutils

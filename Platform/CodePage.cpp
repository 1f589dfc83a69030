/*
 * Converts text between numbered code pages with iconv, always passing through UTF-32 code points.
 * CodePageName maps a number to an iconv name, and Descriptor gives a per-thread cached converter
 * for a pair of names. DecodeText and EncodeText run that converter chunk by chunk, substituting
 * for whatever cannot be converted, and ConvertText chains the two. Utf8OfBytes builds, once per
 * page name, the UTF-8 of every single byte through ConvertText and keeps it for the life of the
 * process.
 */
#include "Platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

namespace {

struct CodePageEntry {
    uint32_t number;
    const char* name;
};
// Searched in order and the first match wins. Several numbers may share one name, and then they
// also share one cached descriptor and one byte table.
constexpr CodePageEntry kCodePages[] = {
    {0, "CP1250"},    {1, "CP852"},          {3, "CP1250"},         {437, "CP437"},
    {850, "CP850"},   {852, "CP852"},        {1250, "CP1250"},      {1251, "CP1251"},
    {1252, "CP1252"}, {1253, "CP1253"},      {1254, "CP1254"},      {1257, "CP1257"},
    {20127, "ASCII"}, {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {65001, "UTF-8"},
};

constexpr const char* kWide = "UTF-32LE";

// Cached descriptors, one per direction and code page, closed at thread exit.
struct DescriptorCache {
    std::map<std::pair<std::string, std::string>, iconv_t> open;
    ~DescriptorCache() {
        for (auto& kv : open)
            iconv_close(kv.second);
    }
};

iconv_t Descriptor(const char* to, const char* from) {
    // iconv descriptors carry conversion state, so each thread keeps its own; the destructor
    // closes them at thread exit.
    thread_local DescriptorCache descriptors;
    auto& cache = descriptors.open;
    auto key = std::make_pair(std::string(to), std::string(from));
    auto it = cache.find(key);
    if (it != cache.end()) {
        // A reused descriptor may still hold shift state from an earlier call that stopped on a
        // bad sequence; the reset makes each conversion start clean.
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // reset shift state
        return it->second;
    }
    iconv_t cd = iconv_open(to, from);
    // A failed open is not cached, so the next call tries again and sets errno anew for the
    // caller.
    if (cd != reinterpret_cast<iconv_t>(-1))
        cache.emplace(key, cd);
    return cd;
}

}  // namespace

const char* CodePageName(uint32_t codePage) {
    for (const CodePageEntry& e : kCodePages)
        if (e.number == codePage)
            return e.name;
    return nullptr;
}

bool DecodeText(std::string_view in, uint32_t codePage, std::u32string& out) {
    const char* name = CodePageName(codePage);
    if (!name)
        return false;
    iconv_t cd = Descriptor(kWide, name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // out is cleared only once the converter is open, so a false return leaves it as it was.
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char32_t chunk[256];
    while (srcLeft > 0) {
        char* dst = reinterpret_cast<char*>(chunk);
        size_t dstLeft = sizeof chunk;
        // iconv stops with E2BIG when the 256-slot chunk fills; what it wrote is appended, and the
        // loop goes on from where src now stands.
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(chunk, (sizeof chunk - dstLeft) / sizeof(char32_t));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // Invalid or incomplete sequence: one replacement character per byte.
            out.push_back(U'\uFFFD');
            // Skipping one byte and resetting the state lets conversion resume, so UTF-8 input
            // A\xFFB decodes to A, U+FFFD, B.
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return true;
}

bool EncodeText(std::u32string_view in, uint32_t codePage, std::string& out) {
    const char* name = CodePageName(codePage);
    if (!name)
        return false;
    iconv_t cd = Descriptor(name, kWide);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    char* src = reinterpret_cast<char*>(const_cast<char32_t*>(in.data()));
    size_t srcLeft = in.size() * sizeof(char32_t);
    char chunk[1024];
    while (srcLeft > 0) {
        char* dst = chunk;
        size_t dstLeft = sizeof chunk;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(chunk, sizeof chunk - dstLeft);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out.push_back('?');
            // One code point is four input bytes; the clamp keeps srcLeft from wrapping below
            // zero.
            src += sizeof(char32_t);
            srcLeft -= srcLeft >= sizeof(char32_t) ? sizeof(char32_t) : srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return true;
}

bool ConvertText(std::string_view in, uint32_t from, uint32_t to, std::string& out) {
    std::u32string wide;
    // A decode failure skips encoding and leaves out untouched.
    return DecodeText(in, from, wide) && EncodeText(wide, to, out);
}

const ByteUtf8Table* Utf8OfBytes(uint32_t codePage) {
    const char* name = CodePageName(codePage);
    if (!name || std::strcmp(name, "UTF-8") == 0)
        return nullptr;
    // Tables are shared across threads, so the map is guarded. Entries are never erased, so a
    // returned pointer stays valid for the rest of the process.
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<ByteUtf8Table>> tables;
    const std::lock_guard<std::mutex> lock(guard);
    // Keyed by name, so code pages 0, 3 and 1250 share one table.
    std::unique_ptr<ByteUtf8Table>& table = tables[name];
    if (!table) {
        auto made = std::make_unique<ByteUtf8Table>();
        // On a failure the empty slot stays in the map and null is returned, so a later call
        // builds the table again from the start.
        for (int byte = 0; byte < 256; ++byte) {
            std::string utf8;
            const char in = static_cast<char>(byte);
            // A byte that does not become one short character keeps the converter's path.
            if (!ConvertText(std::string_view(&in, 1), codePage, kUtf8CodePage, utf8) ||
                utf8.size() > sizeof(ByteUtf8::bytes))
                return nullptr;
            ByteUtf8& entry = (*made)[static_cast<size_t>(byte)];
            std::memcpy(entry.bytes, utf8.data(), utf8.size());
            entry.length = static_cast<uint8_t>(utf8.size());
        }
        // The table is stored only after all 256 bytes have converted, so no caller ever sees a
        // partial one.
        table = std::move(made);
    }
    return table.get();
}

}  // namespace platform

// verdata_gen: turns a program's version file into a C++ source that places the
// version data blob in the ELF section ".qorver" of the program.
//
//   verdata_gen <output.cpp> <version-file>
//
// The version file and the blob layout are described in cmake/VersionData.cmake
// and Platform/VersionResource.h.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GenSupport.h"

namespace {

using gen::Fail;

struct Translation {
    uint32_t language = 0;
    uint32_t codePage = 0;
    std::vector<std::pair<std::string, std::string>> strings;
};

struct VersionFile {
    uint32_t fixed[8] = {};  // file MS, LS, product MS, LS, flags, OS, type, subtype
    std::vector<Translation> translations;
};

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

uint32_t Number(const std::string& text, uint32_t max, const std::string& where) {
    std::string t = Trim(text);
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(t.c_str(), &end, 0);
    if (t.empty() || t[0] == '-' || *end != '\0' || errno != 0 || v > max)
        Fail(where, "bad number '" + t + "'");
    return static_cast<uint32_t>(v);
}

// "1.0.1.2" or "1, 0, 1, 1" into the two 32-bit words of a version number.
void VersionWords(const std::string& text, uint32_t* words, const std::string& where) {
    std::vector<uint32_t> parts;
    std::string all = text;
    for (char& c : all)
        if (c == ',')
            c = '.';
    size_t start = 0;
    while (true) {
        size_t dot = all.find('.', start);
        parts.push_back(Number(all.substr(start, dot - start), 0xFFFF, where));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() != 4)
        Fail(where, "a version needs four parts");
    words[0] = parts[0] << 16 | parts[1];
    words[1] = parts[2] << 16 | parts[3];
}

VersionFile Read(const std::string& path) {
    VersionFile file;
    enum { kNone, kFixed, kTranslation } section = kNone;
    gen::ForEachLine(path, [&](std::string line, const std::string& where) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            return;
        if (line[0] == '[') {
            if (line.back() != ']')
                Fail(where, "expected [section]");
            std::istringstream head(line.substr(1, line.size() - 2));
            std::string word, language, codePage, rest;
            head >> word >> language >> codePage >> rest;
            if (word == "fixed" && language.empty()) {
                section = kFixed;
            } else if (word == "translation" && !codePage.empty() && rest.empty()) {
                Translation t;
                t.language = Number(language, 0xFFFF, where);
                t.codePage = Number(codePage, 0xFFFF, where);
                file.translations.push_back(t);
                section = kTranslation;
            } else {
                Fail(where, "expected [fixed] or [translation <language> <code page>]");
            }
            return;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            Fail(where, "expected key = value");
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        if (key.empty())
            Fail(where, "empty key");
        if (section == kFixed) {
            static const char* const kWords[] = {"FileFlags", "FileOS", "FileType", "FileSubtype"};
            bool known = false;
            if (key == "FileVersion") {
                VersionWords(value, &file.fixed[0], where);
                known = true;
            } else if (key == "ProductVersion") {
                VersionWords(value, &file.fixed[2], where);
                known = true;
            }
            for (int i = 0; i < 4 && !known; ++i)
                if (key == kWords[i]) {
                    file.fixed[4 + i] = Number(value, 0xFFFFFFFFu, where);
                    known = true;
                }
            if (!known)
                Fail(where, "unknown fixed entry '" + key + "'");
        } else if (section == kTranslation) {
            file.translations.back().strings.emplace_back(gen::ToCp1250(key, where),
                                                          gen::ToCp1250(value, where));
        } else {
            Fail(where, "entry outside a section");
        }
    });
    return file;
}

void Put32(std::string& blob, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        blob += static_cast<char>(v >> (8 * i) & 0xFF);
}
void Put16(std::string& blob, uint32_t v) {
    blob += static_cast<char>(v & 0xFF);
    blob += static_cast<char>(v >> 8 & 0xFF);
}

std::string Blob(const VersionFile& file) {
    std::string blob = "QORVERS1";
    Put32(blob, 0);  // total size, patched below
    for (uint32_t w : file.fixed)
        Put32(blob, w);
    Put32(blob, static_cast<uint32_t>(file.translations.size()));
    for (const Translation& t : file.translations) {
        Put16(blob, t.language);
        Put16(blob, t.codePage);
        Put32(blob, static_cast<uint32_t>(t.strings.size()));
        for (const auto& [key, value] : t.strings) {
            blob += key;
            blob += '\0';
            blob += value;
            blob += '\0';
        }
    }
    uint32_t size = static_cast<uint32_t>(blob.size());
    for (int i = 0; i < 4; ++i)
        blob[8 + i] = static_cast<char>(size >> (8 * i) & 0xFF);
    return blob;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: verdata_gen <output.cpp> <version-file>\n";
        return 2;
    }
    std::string blob = Blob(Read(argv[2]));
    std::ostringstream out;
    out << "// Generated by verdata_gen. Do not edit.\n"
        << "namespace {\n"
        << "[[gnu::used, gnu::section(\".qorver\"), gnu::aligned(8)]] const unsigned char "
           "kVersionData["
        << blob.size() << "] = {";
    for (size_t i = 0; i < blob.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ")
            << static_cast<unsigned>(static_cast<unsigned char>(blob[i])) << ",";
    }
    out << "\n};\n}  // namespace\n";
    gen::WriteIfChanged(argv[1], out.str());
    return 0;
}

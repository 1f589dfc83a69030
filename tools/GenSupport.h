// Helpers shared by the build-time generators: error exit, UTF-8 to code page
// 1250, C string literals and writing an output only when it changed.
#pragma once

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace gen {

[[noreturn]] inline void Fail(const std::string& where, const std::string& what) {
    std::cerr << where << ": error: " << what << "\n";
    std::exit(1);
}

inline std::string ToCp1250(const std::string& utf8, const std::string& where) {
    iconv_t cd = iconv_open("CP1250", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        Fail(where, "iconv cannot convert UTF-8 to CP1250");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* inp = const_cast<char*>(utf8.data());
    size_t inleft = utf8.size();
    char* outp = out.data();
    size_t outleft = out.size();
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        Fail(where, "text has a character that code page 1250 lacks (or is not UTF-8)");
    out.resize(out.size() - outleft);
    return out;
}

inline std::string CLiteral(const std::string& bytes) {
    std::string s = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            s += buf;
        }
    }
    return s + "\"";
}

// Calls fn(line, where) for each line of a text file that is neither empty nor
// a '#' comment; a trailing CR is dropped and `where` is "file:line".
template <class Fn>
void ForEachLine(const std::string& path, Fn fn) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(path, "cannot open");
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        fn(line, path + ":" + std::to_string(lineNo));
    }
}

// Rewrites `path` only when its content differs, so dependants are not rebuilt for nothing.
inline void WriteIfChanged(const std::string& path, const std::string& text) {
    std::ifstream old(path, std::ios::binary);
    std::string oldText((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (oldText == text)
        return;
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o << text;
    if (!o)
        Fail(path, "cannot write");
}

}  // namespace gen

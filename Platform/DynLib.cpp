#include "Platform/DynLib.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Platform/Console.h"
#include "Platform/Process.h"

namespace platform {

namespace {

constexpr std::string_view kSymbolPrefix = "qordbcli_";
// The library file, relative to the program's folder: the folder the
// programs' RUNPATH ($ORIGIN/../lib) names. The path is made here rather than
// by the dynamic linker, so no search path (LD_LIBRARY_PATH, whose empty
// entries mean the current directory) can take part.
constexpr const char* kDefaultLibrary = "/../lib/libqordbcli.so";
constexpr const char* kLibraryVariable = "QORDBCLI_LIBRARY";

bool IsAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// True when `text` is one or more characters, all accepted by `accept`.
template <typename Pred>
bool AllOf(std::string_view text, Pred accept) {
    return !text.empty() && std::all_of(text.begin(), text.end(), accept);
}

// The file to open for "qordbcli.dll" ("" when there is none); a chosen name
// without a folder is taken from the current directory explicitly, so it never
// starts a library search.
std::string ClientLibraryFile() {
    const char* chosen = std::getenv(kLibraryVariable);
    if (!chosen || !*chosen) {
        const std::string program = ExecutablePath();
        if (program.empty() || program.front() != '/')
            return "";
        return program.substr(0, program.rfind('/')) + kDefaultLibrary;
    }
    std::string file = chosen;
    if (file.find('/') == std::string::npos)
        file = "./" + file;
    return file;
}

}  // namespace

std::string ExportSymbolName(std::string_view exportName) {
    if (exportName.size() < 4 || exportName.front() != '_')
        return "";
    const size_t at = exportName.find('@');
    if (at == std::string_view::npos)
        return "";
    const std::string_view base = exportName.substr(1, at - 1);
    const std::string_view bytes = exportName.substr(at + 1);
    if (!AllOf(base, IsAlnum) || !AllOf(bytes, IsDigit))
        return "";
    std::string symbol(kSymbolPrefix);
    symbol.append(base).append("_").append(bytes);
    return symbol;
}

std::string ExportNameOfSymbol(std::string_view symbol) {
    if (symbol.substr(0, kSymbolPrefix.size()) != kSymbolPrefix)
        return "";
    symbol.remove_prefix(kSymbolPrefix.size());
    const size_t sep = symbol.find('_');
    if (sep == std::string_view::npos)
        return "";
    const std::string_view base = symbol.substr(0, sep);
    const std::string_view bytes = symbol.substr(sep + 1);
    if (!AllOf(base, IsAlnum) || !AllOf(bytes, IsDigit))
        return "";
    std::string name = "_";
    name.append(base).append("@").append(bytes);
    return name;
}

LibraryHandle LoadLibrary(const char* fileName) {
    if (!fileName || strcasecmp(fileName, "qordbcli.dll") != 0) {
        errno = ENOENT;
        return nullptr;
    }
    const std::string file = ClientLibraryFile();
    if (file.empty()) {
        ErrorLine("qordbcli.dll: the program's folder, where the client library lies, is unknown");
        errno = ENOENT;
        return nullptr;
    }
    // Kept mapped until the process ends, so addresses taken from it never dangle
    // and its own process-lifetime data stays reachable.
    LibraryHandle library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        // The calls report an unusable function later; this says which file was meant.
        std::string why = dlerror() ?: "unknown error";
        if (why.compare(0, file.size() + 2, file + ": ") == 0)
            why.erase(0, file.size() + 2);
        ErrorLine("qordbcli.dll: cannot load the client library " + file + ": " + why);
    }
    return library;
}

void* GetProcAddress(LibraryHandle library, const char* exportName) {
    if (!library || !exportName)
        return nullptr;
    const std::string symbol = ExportSymbolName(exportName);
    if (symbol.empty())
        return nullptr;
    return dlsym(library, symbol.c_str());
}

bool FreeLibrary(LibraryHandle library) {
    return library && dlclose(library) == 0;
}

}  // namespace platform

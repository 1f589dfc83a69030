/*
 * Implements the kernel-service layer on top of the platform module: module names and handles,
 * string-table texts with their fallbacks, code-page conversion and locale readers. Text loaders
 * first settle on a module: a given handle, a name resolved through ModuleHandle, or the library's
 * own through ModuleHandleByObject. They pass it to LookupResText, whose error code picks between
 * the text, a thrown QorExceptSys and a fallback. The only shared state is the lock around the
 * locale-name lookup.
 */
#include "GenModules/QorUtils/QorWinUtils.h"

#include <dlfcn.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "GenModules/QorUtils/QorExcept.h"
#include "Platform/CodePage.h"
#include "Platform/Process.h"
#include "Platform/SysError.h"

bool IsNT() {
    return true;
}

bool PumpMessages(void*, uint32_t, uint32_t) {
    return false;
}
bool PumpMessages() {
    return false;
}

// A null handle and the program's own handle both resolve to the executable's path; any other
// handle is named through the platform's module table. An empty name is the failure: with the flag
// it throws with the platform's last error code, otherwise it gives an empty text.
std::string ModuleName(HMODULE module, bool throwFlag) {
    std::string name;
    if (!module || module == platform::ProgramModule()) {
        name = platform::ExecutablePath();
    } else {
        name = platform::ModuleNameOf(module);
    }
    if (name.empty()) {
        if (throwFlag)
            throw QorExceptSys(platform::GetLastError(), QOR_HERE, StrVector("ModuleName"),
                               nullptr);
        return "";
    }
    return name;
}

// The flag reaches only the module search; once a module is found its name is read without
// throwing, so a nameless module gives an empty text even with the flag set.
std::string ModuleName(const void* address, bool throwFlag) {
    HMODULE module = ModuleHandleByObject(address, throwFlag);
    return module ? ModuleName(module, false) : std::string();
}

HMODULE ModuleHandle(const char* moduleName, bool throwFlag) {
    // A null name is searched for, and reported, as the empty name.
    HMODULE module = platform::FindModule(moduleName ? moduleName : "");
    if (!module && throwFlag)
        throw QorExceptSys(platform::kErrModuleNotFound, QOR_HERE,
                           StrVector(moduleName ? moduleName : ""), nullptr);
    return module;
}

HMODULE ModuleHandleByObject(const void* address, bool throwFlag) {
    // A null address is replaced by this function's own address, so the result is the module that
    // holds this library.
    if (!address)
        address = reinterpret_cast<const void*>(&ModuleHandleByObject);
    Dl_info info{};
    // dladdr returning 0, or giving no file name, means the address lies in no loaded image; that
    // fails with EFAULT.
    if (dladdr(address, &info) == 0 || !info.dli_fname) {
        if (throwFlag)
            throw QorExceptSys(EFAULT, QOR_HERE, StrVector("ModuleHandleByObject"), nullptr);
        return nullptr;
    }
    // The library is linked into the program: its code belongs to the program module.
    Dl_info self{};
    // Images are compared by base address: an address in the same image as this function maps to
    // the program module instead of getting a handle of its own.
    if (dladdr(reinterpret_cast<const void*>(&ModuleHandleByObject), &self) &&
        self.dli_fbase == info.dli_fbase)
        return platform::ProgramModule();
    // Any other image is registered under its file name to obtain a handle.
    return platform::RegisterModule(info.dli_fname);
}

std::string RemoveMenuMarkers(const std::string& text) {
    // Each marker drops, and the character after it stays whatever it is.
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // Each match copies the text before the '&' and the one character after it, then resumes two
    // characters on, so that character is never taken as a marker itself. For "a&&b&" this copies
    // "a" and "&", then "b", and the last '&' has nothing after it, giving "a&b".
    for (size_t at; (at = text.find('&', from)) != std::string::npos; from = at + 2) {
        out.append(text, from, at - from);
        if (at + 1 < text.size())
            out += text[at + 1];
    }
    if (from < text.size())
        out.append(text, from, std::string::npos);
    return out;
}

int32_t LoadResStringCore(uint32_t id, HMODULE module, std::string& out, bool removeMarkers) {
    std::string text;
    // Reading into a local keeps out untouched when the lookup fails.
    if (!platform::LookupString(module, id, text))
        return platform::kErrStringNotFound;
    out = removeMarkers ? RemoveMenuMarkers(text) : text;
    return 0;
}

std::string LoadResString(uint32_t id, HMODULE module, bool throwFlag, bool removeMarkers,
                          const std::string& language) {
    std::string text;
    // Any nonzero code is a failure, and that code is what the exception carries.
    int32_t err = LookupResText(id, module, text, removeMarkers, language);
    if (err != 0) {
        if (throwFlag)
            throw QorExceptSys(err, QOR_HERE, StrVector(), nullptr);
        return "";
    }
    return text;
}

std::string LoadResStringByModule(uint32_t id, const char* moduleName, bool throwFlag,
                                  bool removeMarkers, const std::string& language) {
    // The handle is found without throwing, so an unknown module name reaches the text lookup as a
    // null handle, and only the lookup's failure can throw.
    return LoadResString(id, ModuleHandle(moduleName, false), throwFlag, removeMarkers, language);
}

std::string LoadResStringDef(uint32_t id, const char* defaultText, HMODULE module, bool throwFlag,
                             bool removeMarkers, const std::string& language) {
    std::string text;
    int32_t err = LookupResText(id, module, text, removeMarkers, language);
    if (err == 0)
        return text;
    if (throwFlag)
        throw QorExceptSys(err, QOR_HERE, StrVector(), nullptr);
    // A null or empty fallback falls through to a text built from the failure code, so this path
    // never returns an empty text; for code 5 it ends in " (5)".
    if (defaultText && *defaultText)
        return defaultText;
    return GetSystemErrorText(err) + " (" + std::to_string(err) + ")";
}

std::string LoadResStringDefByModule(uint32_t id, const char* defaultText, const char* moduleName,
                                     bool throwFlag, bool removeMarkers,
                                     const std::string& language) {
    return LoadResStringDef(id, defaultText, ModuleHandle(moduleName, false), throwFlag,
                            removeMarkers, language);
}

std::string LoadLibResString(uint32_t id, bool throwFlag, bool removeMarkers,
                             const std::string& language) {
    // The library's own module, which is the program module when the library is linked into the
    // program.
    return LoadResString(id, ModuleHandleByObject(nullptr, false), throwFlag, removeMarkers,
                         language);
}

std::string LoadLibResStringDef(uint32_t id, const char* defaultText, bool throwFlag,
                                bool removeMarkers, const std::string& language) {
    return LoadResStringDef(id, defaultText, ModuleHandleByObject(nullptr, false), throwFlag,
                            removeMarkers, language);
}

int32_t ConvertCodePage(const char* text, uint32_t sourceCodePage, char** out,
                        uint32_t targetCodePage, bool throwFlag) {
    // With a null out pointer nothing is written and 0 is returned before any allocation.
    if (!out)
        return 0;
    *out = nullptr;
    if (!text)
        text = "";
    size_t len = std::strlen(text);
    std::u32string wide;
    // Conversion passes through 32-bit code points: decode from the source page, then encode to
    // the target page.
    if (platform::DecodeText(std::string_view(text, len), sourceCodePage, wide)) {
        std::string converted;
        if (platform::EncodeText(wide, targetCodePage, converted)) {
            *out = static_cast<char*>(std::malloc(converted.size() + 1));
            if (!*out)
                throw std::bad_alloc();
            std::memcpy(*out, converted.c_str(), converted.size() + 1);
            return static_cast<int32_t>(converted.size() + 1);
        }
        // The second step failed: throw, or hand back a copy with a count of 0.
        if (throwFlag)
            throw QorExceptSys(EINVAL, QOR_HERE, StrVector(), nullptr);
        *out = static_cast<char*>(std::malloc(len + 1));
        if (!*out)
            throw std::bad_alloc();
        std::memcpy(*out, text, len + 1);
        return 0;
    }
    // The first step failed: with the flag this is a failure too.
    if (throwFlag)
        throw QorExceptSys(EINVAL, QOR_HERE, StrVector(), nullptr);
    *out = static_cast<char*>(std::malloc(len + 1));
    if (!*out)
        throw std::bad_alloc();
    std::memcpy(*out, text, len + 1);
    return static_cast<int32_t>(len + 1);
}

LCID LcidFromLocaleName(const char* name) {
    // The lookup runs under one process-wide lock.
    static std::mutex lookupLock;
    std::lock_guard<std::mutex> guard(lookupLock);
    // A null name is looked up as the empty name.
    return platform::LocaleIdOfName(name ? name : "");
}

int32_t GetLocaleText(LCID locale, uint32_t setting, std::string& out, bool throwFlag) {
    std::string text;
    // On failure the code comes from the platform's last error, and out keeps its previous text.
    if (!platform::LocaleInfo(locale, setting, text)) {
        int32_t err = platform::GetLastError();
        if (throwFlag)
            throw QorExceptSys(err, QOR_HERE, StrVector(), nullptr);
        return err;
    }
    out = text;
    return 0;
}

int32_t GetLocaleChar(LCID locale, uint32_t setting, char* out, bool throwFlag) {
    std::string text;
    const int32_t err = GetLocaleText(locale, setting, text, throwFlag);
    // Only the first byte of the setting's text is kept; an empty text gives '\0', and a null out
    // still returns the code.
    if (err == 0 && out)
        *out = text.empty() ? '\0' : text[0];
    return err;
}

char* StrUpr(char* text) {
    if (!text)
        return text;
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

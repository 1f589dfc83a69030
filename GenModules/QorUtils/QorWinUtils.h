// Thin layer over the platform's kernel services: texts of a module's string
// table, system error texts, module names and handles, code-page conversion,
// and the lookup of a locale id by name with readers of locale settings.
//
// Operations with a throw flag throw QorExceptSys on failure when it is set,
// and return an error code, a null handle or an empty text when it is clear.
//
// Text lookups take a language name; the empty language means the current
// one. How a text is looked up is chosen per program at link time: the
// library's lookup (QorTexts.cpp, part of the foundation library) reads the
// module's string table and gives the language no part; the language-aware
// lookup (QorTextsByLanguage.cpp, library qorutils_language) first consults
// an in-memory table of texts by language that the program may supply. Both
// files define the same functions (those marked "lookup" below).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Platform/Locales.h"
#include "Platform/StringTable.h"

using HMODULE = platform::ModuleHandle;
using LCID = platform::LCID;

bool IsNT();
// No message queue exists here: nothing is ever dispatched.
bool PumpMessages(void* window, uint32_t firstMessage, uint32_t lastMessage);
bool PumpMessages();

// Lookup: the system's text for an error code (with its trailing line break),
// or a fallback naming the code.
std::string GetSystemErrorText(int32_t code, const std::string& language = "");
// Lookup: the text of a socket error number: the system's text followed by
// the label of a code and "WSA-" with the number.
std::string GetSocketErrorText(int32_t number, const std::string& language = "");

std::string ModuleName(HMODULE module, bool throwFlag);
// The name of the module holding an address (a null address: the library's own).
std::string ModuleName(const void* address, bool throwFlag);
HMODULE ModuleHandle(const char* moduleName, bool throwFlag);
// The module holding an address; a null address means the library's own module.
HMODULE ModuleHandleByObject(const void* address, bool throwFlag);

// The string-table reader: 0 and the text, or an error code (text unchanged).
int32_t LoadResStringCore(uint32_t id, HMODULE module, std::string& out, bool removeMarkers);
// Lookup: a text by id in a language; 0 and the text, or an error code.
int32_t LookupResText(uint32_t id, HMODULE module, std::string& out, bool removeMarkers,
                      const std::string& language);
// Texts through LookupResText. A missing text throws QorExceptSys with the
// flag, else gives "" (or, for the Def forms, the fallback text, and with an
// empty fallback the system's text of the failure and its code).
std::string LoadResString(uint32_t id, HMODULE module, bool throwFlag, bool removeMarkers,
                          const std::string& language = "");
std::string LoadResStringByModule(uint32_t id, const char* moduleName, bool throwFlag,
                                  bool removeMarkers, const std::string& language = "");
std::string LoadResStringDef(uint32_t id, const char* defaultText, HMODULE module, bool throwFlag,
                             bool removeMarkers, const std::string& language = "");
std::string LoadResStringDefByModule(uint32_t id, const char* defaultText, const char* moduleName,
                                     bool throwFlag, bool removeMarkers,
                                     const std::string& language = "");
// The same from the library's own module.
std::string LoadLibResString(uint32_t id, bool throwFlag, bool removeMarkers,
                             const std::string& language = "");
std::string LoadLibResStringDef(uint32_t id, const char* defaultText, bool throwFlag,
                                bool removeMarkers, const std::string& language = "");

// The in-memory texts of the language-aware lookup: string id -> language
// name -> text. Defined by the language-aware lookup only.
using LanguageTexts = std::map<int32_t, std::map<std::string, std::string>>;
// Makes `language` the current language and a copy of `texts` the table.
void SetLanguageTexts(const std::string& language, const LanguageTexts& texts);
// The current language: at first use the abbreviated language name of the
// user's default locale ("HUN" for hu_HU), until SetLanguageTexts sets one.
const std::string& GetCurrentLanguage();
// Drops '&' menu markers: "&&" gives '&', a final '&' disappears.
std::string RemoveMenuMarkers(const std::string& text);

// Converts a zero-terminated text between code pages into a new malloc'd
// buffer the caller frees; returns the bytes written including the terminator.
// Without the throw flag the caller always receives a buffer (converted, or a
// copy of the input). A null out pointer does nothing and returns 0.
int32_t ConvertCodePage(const char* text, uint32_t sourceCodePage, char** out,
                        uint32_t targetCodePage, bool throwFlag);

// The locale id of a name ("Hungarian_Hungary.1250", "HUN", "hu", "hu_HU.CP1250"); 0 when
// not found or ambiguous.
LCID LcidFromLocaleName(const char* name);
int32_t GetLocaleChar(LCID locale, uint32_t setting, char* out, bool throwFlag);
int32_t GetLocaleText(LCID locale, uint32_t setting, std::string& out, bool throwFlag);
// Upper-cases a zero-terminated text in place with the runtime's upper-casing.
char* StrUpr(char* text);

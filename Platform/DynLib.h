// Run-time loading of the client library and lookup of its exports by their
// export names.
//
// The client asks for "qordbcli.dll" and for names such as "_FirstRec@20".
// The library file is the one named by QORDBCLI_LIBRARY when that is set (and
// not empty), otherwise libqordbcli.so in the programs' library folder
// ($ORIGIN/../lib, the folder the programs' RUNPATH names); never a file of
// the current directory. An export name "_<Base>@<N>" is the ELF symbol
// "qordbcli_<Base>_<N>" (base names hold no '_', so the mapping reverses).
#pragma once

#include <string>
#include <string_view>

namespace platform {

using LibraryHandle = void*;

// Loads a library by its file name on the original platform; null when the
// name is unknown or the file cannot be loaded (a line on standard error then
// names the file that was looked for and why it failed).
LibraryHandle LoadLibrary(const char* fileName);
// The address of an export, or null (null handle, name not of the export
// form, or symbol missing).
void* GetProcAddress(LibraryHandle library, const char* exportName);
// Releases a loaded library; false for a null handle or a failure. The code
// stays mapped until the process ends.
bool FreeLibrary(LibraryHandle library);

// "_FirstRec@20" -> "qordbcli_FirstRec_20"; "" for a name not of that form.
std::string ExportSymbolName(std::string_view exportName);
// "qordbcli_FirstRec_20" -> "_FirstRec@20"; "" for a symbol not of that form.
std::string ExportNameOfSymbol(std::string_view symbol);

}  // namespace platform

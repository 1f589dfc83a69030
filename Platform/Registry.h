// The registry: keys with typed values, kept in one text file shared by every
// program of the user. A key is named by its path of components separated by
// '\' ("software\qodbclients\SHOP"); key and value names compare without
// regard to ASCII case and are listed in sorted order. A key exists when it
// was created or when a key below it was.
//
// The file is QOR_REGISTRY when that is set, otherwise
// $XDG_CONFIG_HOME/qor/registry (~/.config/qor/registry). Nothing is cached:
// every open reads the file, every write replaces it at once (a temporary file
// in the same folder, mode 0600, renamed over the old one). A file that cannot
// be parsed is never overwritten.
//
// File format: a section "[path]" per key, then one line per value,
// "name=text:data" or "name=dword:decimal". Bytes below 32, 127 and '%' (and
// '=' in names) are written as %XX; no name, path or text holds a NUL (a file
// with %00 does not parse, and writing one is refused). Lines starting with
// '#' and blank lines are kept where they stand when the file is rewritten;
// keys and values keep their order, new ones go at the end of theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Value types, numbered as the original registry numbers them.
inline constexpr uint32_t kRegText = 1;   // REG_SZ
inline constexpr uint32_t kRegDword = 4;  // REG_DWORD

// The key under which each configured database service has a key of its own,
// named as the programs are told the service ("software\qodbclients\SHOP").
inline constexpr const char* kServiceConfigRoot = "software\\qodbclients";

// The file the registry is kept in.
std::string RegistryFile();

// One open key: a snapshot of its values and subkey names taken when it was
// opened, kept up to date with the writes made through it.
class RegKey {
  public:
    // Opens an existing key for reading; false when there is none or the
    // store cannot be read.
    bool Open(std::string_view path);
    // Opens a key for writing, creating it when missing; false when the path
    // is not a valid key path or the store cannot be read or written.
    bool Create(std::string_view path);
    void Close();
    bool IsOpen() const { return open_; }

    // A value as the system gives it: its type and raw data (a text with its
    // terminator, a number as 4 little-endian bytes). False when missing.
    bool Query(std::string_view name, uint32_t& type, std::string& data) const;
    // Write a value at once (the key must be open for writing); false when
    // the store could not be written or the name or text holds a NUL.
    bool SetText(std::string_view name, std::string_view text);
    bool SetDword(std::string_view name, uint32_t value);
    // The name of the index-th direct subkey in sorted order; false past the last.
    bool EnumSubKey(size_t index, std::string& name) const;

    struct Value {
        uint32_t type = kRegText;
        std::string data;  // text without terminator, or 4 little-endian bytes
    };

  private:
    bool Set(std::string_view name, Value value);

    std::string path_;
    bool open_ = false;
    bool writable_ = false;
    std::vector<std::pair<std::string, Value>> values_;
    std::vector<std::string> subkeys_;
};

// Removes the key `name` directly under `parent` with its values. False when
// it does not exist, has subkeys, or the store could not be written.
bool RegDeleteKey(std::string_view parent, std::string_view name);

}  // namespace platform

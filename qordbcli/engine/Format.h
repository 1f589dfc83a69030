// The storage format of service files: telling a file's format from its
// header, converting a file of the previous format, and checking a whole
// service.
//
// Format 4 (this one): an SQLite file in WAL mode whose pages each end in a
// checksum (PageVfs.h), "format" "4" in _si_meta. Format 3: the same tables,
// pages without checksums. Nothing else differs, so a conversion copies the
// content into pages with room for their checksums.
#pragma once

#include <string>
#include <vector>

namespace qordb {

class Sql;

inline constexpr const char* kFormatVersion = "4";
inline constexpr const char* kPreviousFormat = "3";

enum class FileFormat { Current, Previous, Unusable };

struct FileProbe {
    FileFormat format = FileFormat::Unusable;
    std::string why;          // for Previous and Unusable: what the file is
    bool unreadable = false;  // Unusable since it could not be read (why says why)
};

// Tells a file's format from its size and its header alone; reads 100 bytes
// and writes nothing. A file too short for an SQLite header (0 or 1 byte
// included), not a database, or not a whole number of pages is unusable; so
// is one whose header cannot be read (unreadable, the system's reason given).
FileProbe ProbeFile(const std::string& path);
// Fails for a file the probe found unusable, naming it and why on standard
// error: 10057 when it could not be read, 10070 otherwise.
[[noreturn]] void FailProbe(const std::string& path, const FileProbe& probe);
// Fails as FailProbe for a file that is not of this storage format.
void RequireCurrentFormat(const std::string& path);

// Every page of a session's file (checksums, when the file carries them),
// its structure and indexes, and every record of every table against its
// dictionary and key columns. What is wrong goes to `findings`, one line
// each, and what was checked to `notes`; true when nothing is wrong.
bool CheckService(Sql& sql, const std::string& path, std::vector<std::string>& findings,
                  std::vector<std::string>& notes);

// Converts the file `from` of the previous format into the new file `to` of
// this one (mode 0600; it must not exist), after checking `from` and before
// checking `to` as CheckService does; the notes of that last check. `from` is
// only read. A file that is not an intact service of the previous format fails
// with 10070 (the finding on standard error) and leaves no `to` behind.
std::vector<std::string> ConvertPrevious(const std::string& from, const std::string& to);

}  // namespace qordb

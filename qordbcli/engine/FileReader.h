// The engine's one way to read a service file beside SQLite. On Linux,
// closing any descriptor of a file drops every POSIX lock the process holds
// on that file, SQLite's own included, and SQLite never takes again a lock it
// believes it holds: a process that lost its read lock lets another that
// closes the service believe it is the last, copy the log into the file and
// remove it under the sessions still writing. So the engine never opens and
// closes a service file of its own. It reads through a session's own file,
// or through a file of SQLite's unix layer, which shares the process's table
// of locks and keeps its descriptor open until the process's last lock on
// the file goes (so the locks of a host program's own SQLite connections to
// the file stay too).
//
// The engine's other files are opened as usual: each is one no connection
// can hold (a file being made: a new service, an archive, a converted copy
// before it is put in place), one SQLite holds no lock on (the write-ahead
// log: SQLite's log locks are on its index), or no SQLite file at all (the
// service's lock file, a folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

struct sqlite3;
struct sqlite3_file;

namespace qordb {

class FileReader {
  public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the file for reading through the unix layer; false (errno) when
    // it cannot be opened.
    bool Open(const std::string& path);
    // Reads through the database file of a session of the page layer
    // (PageVfs.h): nothing is opened or closed. False for another session.
    bool Attach(sqlite3* session);

    // Reads `n` bytes at `offset` into `into`: the count read (fewer at the
    // end of the file), or -1 (errno) when the read fails. A read that a
    // test made fail (FailFileIo) fails as a disk's EIO.
    int64_t Read(void* into, size_t n, int64_t offset);

  private:
    std::string path_;             // the unix layer keeps the name of a file it has open
    std::unique_ptr<char[]> own_;  // a file opened here
    sqlite3_file* file_ = nullptr;
};

// The pages that the read transaction of a session of the page layer reads
// from the write-ahead log rather than from the file: those named by the
// frames after the ones copied into the file when the transaction began, up
// to the last frame of its snapshot, read through the session's own log file
// (`pageSize`: the database's). 0, or the errno of a read of the log that
// failed.
int PagesReadFromTheLog(sqlite3* session, int64_t pageSize, std::set<int64_t>& pages);

}  // namespace qordb

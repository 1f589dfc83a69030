// A failing disk under SQLite's unix layer, made in this process through the
// layer's own table of system calls (xSetSystemCall of the "unix" VFS): the
// engine's calls meet the failures where the disk would give them, inside
// SQLite's own reads and writes. The failures go when the object does.
#pragma once

#include <cstdint>
#include <string>

namespace qordbtest {

class DiskFaults {
  public:
    DiskFaults();
    ~DiskFaults();
    DiskFaults(const DiskFaults&) = delete;
    DiskFaults& operator=(const DiskFaults&) = delete;

    // Every write to a file whose name ends in `suffix` fails with `error`
    // (ENOSPC: a full disk).
    void FailWrites(const std::string& suffix, int error);
    // The reads of the file `path` that touch its bytes from `from` up to
    // `to` fail with `error` (EIO: a bad sector), the first `times` of them
    // (-1: every one).
    void FailReads(const std::string& path, int64_t from, int64_t to, int error, int times = -1);
    // How many calls have failed so far.
    int Failed() const;
};

}  // namespace qordbtest

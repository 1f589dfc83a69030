#include "qordbcli/engine/FileReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qordbcli/engine/LogCheck.h"
#include "qordbcli/engine/PageVfs.h"

namespace qordb {
namespace {

// The errno a file of the unix layer noted last, EIO when none.
int LastErrno(sqlite3_file* file) {
    int error = 0;
    file->pMethods->xFileControl(file, SQLITE_FCNTL_LAST_ERRNO, &error);
    return error ? error : EIO;
}

int64_t ReadBeside(sqlite3_file* file, void* into, size_t n, int64_t offset) {
    if (InjectedReadFailure()) {
        errno = EIO;
        return -1;
    }
    const int rc = file->pMethods->xRead(file, into, static_cast<int>(n), offset);
    if (rc == SQLITE_OK) {
        return static_cast<int64_t>(n);
    }
    sqlite3_int64 size = 0;
    if (rc == SQLITE_IOERR_SHORT_READ && file->pMethods->xFileSize(file, &size) == SQLITE_OK) {
        return std::clamp<int64_t>(size - offset, 0, static_cast<int64_t>(n));
    }
    errno = LastErrno(file);
    return -1;
}

// The pages named by the frames `from` to `to` of a log; for `committed`,
// by every frame of the log (of its header's salts) up to its last commit.
int PagesOfFrames(sqlite3_file* log, int64_t pageSize, uint32_t from, uint32_t to, bool committed,
                  std::set<int64_t>& pages) {
    uint8_t header[kLogHeader], frame[kFrameHeader];
    if (committed) {
        const int64_t got = ReadBeside(log, header, sizeof header, 0);
        if (got < kLogHeader) {
            return got < 0 ? errno : 0;
        }
    }
    std::set<int64_t> pending;  // of frames after the last commit so far
    for (int64_t n = from; committed || n <= to; ++n) {
        const int64_t got =
            ReadBeside(log, frame, sizeof frame, kLogHeader + (n - 1) * (pageSize + kFrameHeader));
        if (got < 0) {
            return errno;
        }
        if (got < kFrameHeader || (committed && std::memcmp(frame + 8, header + 16, 8) != 0)) {
            break;
        }
        pending.insert(Be32(frame));
        if (!committed || Be32(frame + 4) != 0) {
            pages.merge(pending);
            pending.clear();
        }
    }
    return 0;
}

}  // namespace

FileReader::~FileReader() {
    if (own_ && file_->pMethods) {
        // The unix layer keeps the descriptor while the process holds a lock on the file.
        file_->pMethods->xClose(file_);
    }
}

bool FileReader::Open(const std::string& path) {
    // The layer below the page layer, whose files the sessions' are.
    sqlite3_vfs* below = static_cast<sqlite3_vfs*>(sqlite3_vfs_find(PageVfsName())->pAppData);
    path_ = path;
    own_ = std::make_unique<char[]>(static_cast<size_t>(below->szOsFile));
    file_ = reinterpret_cast<sqlite3_file*>(own_.get());
    std::memset(file_, 0, static_cast<size_t>(below->szOsFile));
    // As a database file: the unix layer opens other files without its
    // table of locks, and closes them at once.
    int outFlags = 0;
    errno = 0;
    if (below->xOpen(below, path_.c_str(), file_, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB,
                     &outFlags) != SQLITE_OK) {
        const int error = errno ? errno : EIO;
        file_->pMethods = nullptr;
        errno = error;
        return false;
    }
    return true;
}

bool FileReader::Attach(sqlite3* session) {
    SessionFiles files;
    file_ = FilesOfSession(session, files) ? files.db : nullptr;
    return file_ != nullptr;
}

int64_t FileReader::Read(void* into, size_t n, int64_t offset) {
    return ReadBeside(file_, into, n, offset);
}

int PagesReadFromTheLog(sqlite3* session, int64_t pageSize, std::set<int64_t>& pages) {
    SessionFiles files;
    if (!FilesOfSession(session, files) || files.frames == SessionFiles::Frames::None) {
        return 0;
    }
    if (!files.log || !IsPageSize(pageSize)) {
        return EIO;  // frames to read, and no log to read them from
    }
    return PagesOfFrames(files.log, pageSize,
                         files.frames == SessionFiles::Frames::Range ? files.from : 1, files.to,
                         files.frames == SessionFiles::Frames::Committed, pages);
}

}  // namespace qordb

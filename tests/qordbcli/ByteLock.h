// A lock on one byte of a service's lock file, taken through a descriptor of
// its own as another program takes it: the service's byte written, as a
// drop, restore or upgrade holds it, or read; byte 2 read, as a session
// replacing another account's lock file marks it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace qordbtest {

class ByteLock {
  public:
    ByteLock(const std::string& path, short type, off_t byte)
        : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        struct flock l {};
        l.l_type = type;
        l.l_whence = SEEK_SET;
        l.l_start = byte;
        l.l_len = 1;
        held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &l) == 0;
    }
    ~ByteLock() { Release(); }
    ByteLock(const ByteLock&) = delete;
    ByteLock& operator=(const ByteLock&) = delete;
    bool Held() const { return held_; }
    void Release() {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }

  private:
    int fd_;
    bool held_ = false;
};

}  // namespace qordbtest

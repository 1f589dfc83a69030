// Who has a service open, across processes and accounts. Every session that
// has the service file open holds a read lock on byte 0 of the service's lock
// file "<service>.qdb-lock" beside it; dropping, restoring and upgrading the
// service take a write lock there, so they are refused while any program has
// the service open; they also look for SQLite's own locks on the service
// file, which a program that has it open without the lock file holds (a
// session that joined while there was none, a host program's own SQLite
// connection). The locks are open-file-description locks: they belong to
// the session's own descriptor (closing another descriptor of the file keeps
// them), and they end with the process, however it ends. The service file
// itself is never locked this way; SQLite locks it.
//
// The lock file is made only by an account that may write the service file,
// and appears already with the service file's permission bits (and its owner
// and group where the account may give them, Storage.h), so that everyone
// who may write the service may lock it; a descriptor open for reading
// suffices for the read lock. The last holder removes the file while its
// name still stands for it, as SQLite removes its log; a lock counts only on
// the file the name still stands for, so a holder that locked a file removed
// meanwhile locks the new one instead. A lock file that this account may not
// write, in a folder it may write, is replaced when nobody holds it (byte 2
// marks it meanwhile, so nobody comes to hold it unseen).
//
// Byte 1 takes turns at the service's write lock: a session whose write
// transaction finds the service busy marks itself waiting there (a read lock)
// until the call that waited ends, and a session whose run of writes is over
// lets sessions of others that are marked go first (Sql.h). Linux file locks
// and SQLite's own waiting keep no order, so the order is kept here.
#pragma once

#include <optional>
#include <string>

namespace qordb {

class ServiceLock {
  public:
    ServiceLock() = default;
    ~ServiceLock();
    ServiceLock(ServiceLock&& other) noexcept;
    ServiceLock& operator=(ServiceLock&& other) noexcept;
    ServiceLock(const ServiceLock&) = delete;
    ServiceLock& operator=(const ServiceLock&) = delete;

    // A session's lock: waits while a drop, restore or upgrade holds the write
    // lock (10054 after the busy time). Where the lock file can be neither made
    // nor opened, a session in a folder it may not write holds none (the file
    // is then only read, and nothing there can be dropped, restored or
    // upgraded by it), and so does one of an account that may not write the
    // service, which makes no lock file; any other is refused, 10057 with the
    // cause on standard error. A service file gone meanwhile (dropped) is
    // 10039.
    static ServiceLock Shared(const std::string& servicePath);
    // The same without waiting: none while a drop, restore or upgrade holds
    // the service.
    static std::optional<ServiceLock> SharedUnlessHeld(const std::string& servicePath);
    // The write lock, without waiting: 10024 while anyone holds a lock, or
    // while another process holds SQLite's lock on the service file (a
    // program that has it open without the lock file: the cause on standard
    // error; a host program's own SQLite connection in this process is not
    // seen), 10057 (the cause on standard error) when the lock file cannot
    // be locked, 10039 when the service file is gone. A lock file it may not
    // write but that nobody holds is replaced.
    static ServiceLock Exclusive(const std::string& servicePath);

    bool Held() const { return fd_ >= 0; }
    // Turns this read lock into the write lock (10024 while anyone else holds
    // a lock, as for Exclusive), and back. TryRaise answers instead whether
    // it did; either keeps the read lock when it does not (a look at SQLite's
    // locks that runs out of memory, which is passed on, included).
    void Raise(const std::string& servicePath);
    bool TryRaise(const std::string& servicePath);
    void Lower();

    // The turns at the service's write lock (byte 1): whether a session of
    // another descriptor is marked waiting, and this one's own mark.
    bool OthersWaiting() const;
    void MarkWaiting(bool on);

  private:
    static std::optional<ServiceLock> Take(const std::string& servicePath, bool wait);
    void Release();

    int fd_ = -1;
    bool readOnly_ = false;  // the lock file could only be opened for reading
    bool marked_ = false;
    std::string path_;  // of the lock file
};

}  // namespace qordb

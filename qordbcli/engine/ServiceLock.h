// Who is logged in to a service, across processes. Every logged-in
// connection holds a read lock on the service's lock file
// "<service>.qdb-lock" beside the service file; dropping, restoring and
// upgrading the service take a write lock on it, so they are refused while
// any program is logged in. The locks are open-file-description locks: they
// belong to the connection's own descriptor (closing another descriptor of
// the file keeps them), and they end with the process, however it ends.
// The service file itself is never locked this way; SQLite locks it.
//
// The last holder removes the lock file, as SQLite removes its log; a lock
// counts only on the file the name still stands for, so a holder that locked
// a file removed meanwhile locks the new one instead.
#pragma once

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

    // A login's lock: waits while a drop, restore or upgrade holds the write
    // lock (10054 after the busy time). In a folder where the lock file can be
    // neither made nor opened (a read-only one), the login holds none: nothing
    // there can be dropped, restored or upgraded either.
    static ServiceLock Shared(const std::string& servicePath);
    // The write lock, without waiting: 10024 while anyone holds a lock, 10057
    // (the reason on standard error) when the lock file cannot be written.
    static ServiceLock Exclusive(const std::string& servicePath);
    // Whether anyone holds a lock now; makes no lock file.
    static bool InUse(const std::string& servicePath);

    // Turns this read lock into the write lock (10024 while anyone else holds
    // a lock), and back.
    void Raise(const std::string& servicePath);
    void Lower();

  private:
    void Release();

    int fd_ = -1;
    std::string path_;  // of the lock file
};

}  // namespace qordb

// _FreePtr@4 and the process lock.
#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Guard.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace qordb {

std::recursive_mutex& EngineLock() {
    // Allocated on first use and never deleted, so its destructor never runs and the lock stays
    // usable even while static objects are destroyed at exit.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

}  // namespace qordb

int32_t qordbcli_FreePtr_4(void* buffer) {
    return qordb::Guarded([&] { return qordb::ReleaseBuffer(buffer); });
}

int32_t qordb_admin_outstanding_buffers(void) {
    return qordb::OutstandingBuffers();
}

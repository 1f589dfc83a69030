// The administration interface of the qordbcli stand-in: not part of the 88
// exports. Tests and the qordb-admin tool use it to build services and to look
// behind the exports. All functions return 0 or a result code of the library.
#pragma once

#include <cstdint>

#define QORDB_ADMIN extern "C" __attribute__((visibility("default")))

// Number of library-owned buffers handed out and not yet released with _FreePtr@4.
QORDB_ADMIN int32_t qordb_admin_outstanding_buffers(void);

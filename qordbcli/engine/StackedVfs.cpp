/*
 * Builds an SQLite VFS that sits on another: every method except xOpen forwards to the layer
 * below, reached through pAppData, while xOpen is the caller's. Each open file takes the caller's
 * fileSize bytes followed by the lower layer's file object, so szOsFile is their sum (16 + 40 =
 * 56).
 */
#include "qordbcli/engine/StackedVfs.h"

namespace qordb {

sqlite3_vfs* VfsBelow(sqlite3_vfs* vfs) {
    // Valid only for a VFS built by StackedVfs, whose pAppData holds the lower sqlite3_vfs.
    return static_cast<sqlite3_vfs*>(vfs->pAppData);  // where StackedVfs keeps it
}

sqlite3_vfs StackedVfs(sqlite3_vfs* below, const char* name, int fileSize, OpenFile open) {
    // Value-initialised so that any method not set below stays null.
    sqlite3_vfs v{};
    // Capped at 3 because only methods up to version 3 are filled in. A lower layer of version 2
    // keeps this one at 2, so SQLite never calls the system-call methods the layer below lacks.
    v.iVersion = below->iVersion < 3 ? below->iVersion : 3;
    v.szOsFile = fileSize + below->szOsFile;
    v.mxPathname = below->mxPathname;
    v.zName = name;
    v.pAppData = below;
    v.xOpen = open;
    // Captureless lambdas convert to the plain function pointers the struct needs.
    v.xDelete = [](sqlite3_vfs* s, const char* n, int d) {
        return VfsBelow(s)->xDelete(VfsBelow(s), n, d);
    };
    v.xAccess = [](sqlite3_vfs* s, const char* n, int f, int* o) {
        return VfsBelow(s)->xAccess(VfsBelow(s), n, f, o);
    };
    v.xFullPathname = [](sqlite3_vfs* s, const char* n, int k, char* o) {
        return VfsBelow(s)->xFullPathname(VfsBelow(s), n, k, o);
    };
    v.xDlOpen = [](sqlite3_vfs* s, const char* n) { return VfsBelow(s)->xDlOpen(VfsBelow(s), n); };
    v.xDlError = [](sqlite3_vfs* s, int n, char* o) { VfsBelow(s)->xDlError(VfsBelow(s), n, o); };
    v.xDlSym = [](sqlite3_vfs* s, void* h, const char* n) {
        return VfsBelow(s)->xDlSym(VfsBelow(s), h, n);
    };
    v.xDlClose = [](sqlite3_vfs* s, void* h) { VfsBelow(s)->xDlClose(VfsBelow(s), h); };
    v.xRandomness = [](sqlite3_vfs* s, int n, char* o) {
        return VfsBelow(s)->xRandomness(VfsBelow(s), n, o);
    };
    v.xSleep = [](sqlite3_vfs* s, int us) { return VfsBelow(s)->xSleep(VfsBelow(s), us); };
    v.xCurrentTime = [](sqlite3_vfs* s, double* t) {
        return VfsBelow(s)->xCurrentTime(VfsBelow(s), t);
    };
    v.xGetLastError = [](sqlite3_vfs* s, int n, char* o) {
        return VfsBelow(s)->xGetLastError(VfsBelow(s), n, o);
    };
    if (v.iVersion >= 2) {
        v.xCurrentTimeInt64 = [](sqlite3_vfs* s, sqlite3_int64* t) {
            return VfsBelow(s)->xCurrentTimeInt64(VfsBelow(s), t);
        };
    }
    if (v.iVersion >= 3) {
        v.xSetSystemCall = [](sqlite3_vfs* s, const char* n, sqlite3_syscall_ptr f) {
            return VfsBelow(s)->xSetSystemCall(VfsBelow(s), n, f);
        };
        v.xGetSystemCall = [](sqlite3_vfs* s, const char* n) {
            return VfsBelow(s)->xGetSystemCall(VfsBelow(s), n);
        };
        v.xNextSystemCall = [](sqlite3_vfs* s, const char* n) {
            return VfsBelow(s)->xNextSystemCall(VfsBelow(s), n);
        };
    }
    // SQLite keeps the pointer it is given at registration, so the caller must store this value at
    // a stable address first.
    return v;
}

}  // namespace qordb

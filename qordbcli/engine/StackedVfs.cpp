#include "qordbcli/engine/StackedVfs.h"

namespace qordb {
namespace {

sqlite3_vfs* Root(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

}  // namespace

sqlite3_vfs StackedVfs(sqlite3_vfs* below, const char* name, int fileSize, OpenFile open) {
    sqlite3_vfs v{};
    v.iVersion = below->iVersion < 3 ? below->iVersion : 3;
    v.szOsFile = fileSize + below->szOsFile;
    v.mxPathname = below->mxPathname;
    v.zName = name;
    v.pAppData = below;
    v.xOpen = open;
    v.xDelete = [](sqlite3_vfs* s, const char* n, int d) {
        return Root(s)->xDelete(Root(s), n, d);
    };
    v.xAccess = [](sqlite3_vfs* s, const char* n, int f, int* o) {
        return Root(s)->xAccess(Root(s), n, f, o);
    };
    v.xFullPathname = [](sqlite3_vfs* s, const char* n, int k, char* o) {
        return Root(s)->xFullPathname(Root(s), n, k, o);
    };
    v.xDlOpen = [](sqlite3_vfs* s, const char* n) { return Root(s)->xDlOpen(Root(s), n); };
    v.xDlError = [](sqlite3_vfs* s, int n, char* o) { Root(s)->xDlError(Root(s), n, o); };
    v.xDlSym = [](sqlite3_vfs* s, void* h, const char* n) {
        return Root(s)->xDlSym(Root(s), h, n);
    };
    v.xDlClose = [](sqlite3_vfs* s, void* h) { Root(s)->xDlClose(Root(s), h); };
    v.xRandomness = [](sqlite3_vfs* s, int n, char* o) {
        return Root(s)->xRandomness(Root(s), n, o);
    };
    v.xSleep = [](sqlite3_vfs* s, int us) { return Root(s)->xSleep(Root(s), us); };
    v.xCurrentTime = [](sqlite3_vfs* s, double* t) { return Root(s)->xCurrentTime(Root(s), t); };
    v.xGetLastError = [](sqlite3_vfs* s, int n, char* o) {
        return Root(s)->xGetLastError(Root(s), n, o);
    };
    if (v.iVersion >= 2) {
        v.xCurrentTimeInt64 = [](sqlite3_vfs* s, sqlite3_int64* t) {
            return Root(s)->xCurrentTimeInt64(Root(s), t);
        };
    }
    if (v.iVersion >= 3) {
        v.xSetSystemCall = [](sqlite3_vfs* s, const char* n, sqlite3_syscall_ptr f) {
            return Root(s)->xSetSystemCall(Root(s), n, f);
        };
        v.xGetSystemCall = [](sqlite3_vfs* s, const char* n) {
            return Root(s)->xGetSystemCall(Root(s), n);
        };
        v.xNextSystemCall = [](sqlite3_vfs* s, const char* n) {
            return Root(s)->xNextSystemCall(Root(s), n);
        };
    }
    return v;
}

}  // namespace qordb

// A file layer stacked on another of SQLite's (the page layer on the unix
// one, PageVfs.h): every call of the VFS goes to the layer below, but the
// opening of a file.
#pragma once

#include <sqlite3.h>

namespace qordb {

using OpenFile = int (*)(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                         int* outFlags);

// The VFS `name` over `below`, whose files are opened by `open` and take
// `fileSize` bytes before the file of the layer below.
sqlite3_vfs StackedVfs(sqlite3_vfs* below, const char* name, int fileSize, OpenFile open);
// The layer below a VFS that StackedVfs made.
sqlite3_vfs* VfsBelow(sqlite3_vfs* vfs);

}  // namespace qordb

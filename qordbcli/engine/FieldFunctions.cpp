// The SQL functions that decode a field of a record image inside SQLite:
//
//   qordb_key(img, type, offset, width, flags)    the field as the engine
//       compares it (integer, or bytes in key order): list queries and keys
//       on fields that have no column of their own;
//   qordb_value(img, type, offset, width, flags)  the field as the views show
//       it: integer, REAL (NULL for NaN), text up to the first zero byte, or
//       the raw bytes.
//
// The engine registers them on its own connections, and on every other SQLite
// connection opened in a process that has the library loaded. Built with
// QORDB_LOADABLE_EXTENSION the same file is the extension "libqordbfields.so",
// which the sqlite3 shell loads with ".load".
#ifdef QORDB_LOADABLE_EXTENSION
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1
#else
#include <sqlite3.h>
#endif

#include "qordbcli/engine/FieldCodec.h"

namespace {

using qordb::codec::Shape;

// The field the arguments name, or null when they do not fit the image.
const uint8_t* Field(sqlite3_value** argv, Shape& shape) {
    const void* img = sqlite3_value_blob(argv[0]);
    const int length = sqlite3_value_bytes(argv[0]);
    const unsigned char* type = sqlite3_value_text(argv[1]);
    const sqlite3_int64 offset = sqlite3_value_int64(argv[2]);
    const sqlite3_int64 width = sqlite3_value_int64(argv[3]);
    if (!img || !type || offset < 0 || width < 1 || width > length || offset > length - width) {
        return nullptr;
    }
    shape.type = static_cast<char>(type[0]);
    shape.width = static_cast<int>(width);
    shape.isUnsigned = (sqlite3_value_int64(argv[4]) & 4) != 0;
    if ((shape.IsInteger() && shape.width > 8) || (shape.type == 'F' && shape.width != 8) ||
        (shape.type == 'f' && shape.width != 4)) {
        return nullptr;
    }
    return static_cast<const uint8_t*>(img) + offset;
}

void KeyFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Shape shape;
    const uint8_t* p = Field(argv, shape);
    if (!p) {
        sqlite3_result_null(ctx);
    } else if (shape.IsInteger()) {
        sqlite3_result_int64(ctx, qordb::codec::ReadInteger(shape, p));
    } else {
        uint8_t scratch[8];
        std::string_view bytes = qordb::codec::BlobKey(shape, p, scratch);
        sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
}

void ValueFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Shape shape;
    const uint8_t* p = Field(argv, shape);
    if (!p) {
        sqlite3_result_null(ctx);
    } else if (shape.IsInteger()) {
        sqlite3_result_int64(ctx, qordb::codec::ReadInteger(shape, p));
    } else if (shape.IsReal()) {
        double d = qordb::codec::ReadReal(shape, p);
        if (std::isnan(d)) {
            sqlite3_result_null(ctx);
        } else {
            sqlite3_result_double(ctx, d);
        }
    } else if (shape.IsText()) {
        std::string_view text = qordb::codec::TextUpToZero(p, static_cast<size_t>(shape.width));
        sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_blob(ctx, p, shape.width, SQLITE_TRANSIENT);
    }
}

int Register(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc =
        sqlite3_create_function(db, "qordb_key", 5, flags, nullptr, KeyFunction, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "qordb_value", 5, flags, nullptr, ValueFunction, nullptr,
                                     nullptr);
    }
    return rc;
}

}  // namespace

#ifdef QORDB_LOADABLE_EXTENSION

extern "C" __attribute__((visibility("default"))) int sqlite3_qordbfields_init(
    sqlite3* db, char**, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    return Register(db);
}

#else

namespace qordb {

int RegisterFieldFunctions(sqlite3* db) {
    return Register(db);
}

}  // namespace qordb

namespace {

int AutoRegister(sqlite3* db, char**, const sqlite3_api_routines*) {
    return Register(db);
}

using AutoEntry = void (*)();

// Every SQLite connection the process opens while the library is loaded reads
// the views; the registration goes with the library when it is unloaded.
__attribute__((constructor)) void RegisterForEveryConnection() {
    sqlite3_auto_extension(reinterpret_cast<AutoEntry>(AutoRegister));
}

__attribute__((destructor)) void UnregisterForEveryConnection() {
    sqlite3_cancel_auto_extension(reinterpret_cast<AutoEntry>(AutoRegister));
}

}  // namespace

#endif

// The SQL functions that decode a field of a stored record image inside
// SQLite:
//
//   qordb_key(img, length, type, offset, width, flags)    the field as the
//       engine compares it (integer, or bytes in key order): list queries and
//       keys on fields that have no column of their own;
//   qordb_value(img, length, type, offset, width, flags)  the field as the
//       views show it: integer, REAL (NULL for NaN), text up to the first
//       zero byte, or the raw bytes.
//
// `img` is the stored form of an image of `length` bytes (FieldCodec.h: the
// image, or its packed form); a stored form that is neither is an error
// (SQLITE_CORRUPT), arguments that do not fit the image give NULL.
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

#include <memory>
#include <new>

#include "qordbcli/engine/FieldCodec.h"

namespace {

using qordb::codec::Shape;

constexpr int kArguments = 6;

// A field's bytes, decoded from the stored image when it is packed.
class FieldArgument {
  public:
    // Null when there is no value: the result is set then, NULL when the
    // arguments do not fit the image, an error (SQLITE_CORRUPT) when the
    // stored image is damaged.
    const uint8_t* Read(sqlite3_context* ctx, sqlite3_value** argv, Shape& shape) {
        const sqlite3_int64 length = sqlite3_value_int64(argv[1]);
        const unsigned char* type = sqlite3_value_text(argv[2]);
        const sqlite3_int64 offset = sqlite3_value_int64(argv[3]);
        const sqlite3_int64 width = sqlite3_value_int64(argv[4]);
        shape.type = type ? static_cast<char>(type[0]) : 0;
        shape.width = static_cast<int>(width);
        shape.isUnsigned = (sqlite3_value_int64(argv[5]) & 4) != 0;
        if (!type || offset < 0 || width < 1 || width > length || offset > length - width ||
            (shape.IsInteger() && shape.width > 8) || (shape.type == 'F' && shape.width != 8) ||
            (shape.type == 'f' && shape.width != 4)) {
            sqlite3_result_null(ctx);
            return nullptr;
        }
        const bool isBlob = sqlite3_value_type(argv[0]) == SQLITE_BLOB;
        const void* blob = sqlite3_value_blob(argv[0]);
        const auto* stored = static_cast<const uint8_t*>(blob ? blob : small_);
        const auto size = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
        const auto dataLen = static_cast<size_t>(length);
        uint8_t* scratch = small_;
        // Room for a whole image only for a stored form that is one: neither a
        // damaged value nor a wrong length ever allocates.
        if (isBlob && size != dataLen && dataLen > sizeof small_ &&
            qordb::codec::Unpack(stored, size, dataLen, nullptr)) {
            large_.reset(new (std::nothrow) uint8_t[dataLen]);
            scratch = large_.get();
            if (!scratch) {
                sqlite3_result_error_nomem(ctx);
                return nullptr;
            }
        }
        const uint8_t* p = nullptr;
        if (isBlob && (scratch != small_ || size == dataLen || dataLen <= sizeof small_)) {
            p = qordb::codec::StoredField(stored, size, dataLen, static_cast<size_t>(offset),
                                          static_cast<size_t>(width), scratch);
        }
        if (!p) {
            sqlite3_result_error(ctx, "damaged record image", -1);
            sqlite3_result_error_code(ctx, SQLITE_CORRUPT);
        }
        return p;
    }

  private:
    uint8_t small_[512];
    std::unique_ptr<uint8_t[]> large_;
};

void KeyFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Shape shape;
    FieldArgument field;
    const uint8_t* p = field.Read(ctx, argv, shape);
    if (!p) {
        return;
    }
    if (shape.IsInteger()) {
        sqlite3_result_int64(ctx, qordb::codec::ReadInteger(shape, p));
    } else {
        uint8_t scratch[8];
        std::string_view bytes = qordb::codec::BlobKey(shape, p, scratch);
        sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
}

void ValueFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Shape shape;
    FieldArgument field;
    const uint8_t* p = field.Read(ctx, argv, shape);
    if (!p) {
        return;
    }
    if (shape.IsInteger()) {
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
    int rc = sqlite3_create_function(db, "qordb_key", kArguments, flags, nullptr, KeyFunction,
                                     nullptr, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "qordb_value", kArguments, flags, nullptr, ValueFunction,
                                     nullptr, nullptr);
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
// SQLite's settings for the whole process (its memory statistics among them)
// stay as the host program has them: it may use SQLite itself.
__attribute__((constructor)) void RegisterForEveryConnection() {
    sqlite3_auto_extension(reinterpret_cast<AutoEntry>(AutoRegister));
}

__attribute__((destructor)) void UnregisterForEveryConnection() {
    sqlite3_cancel_auto_extension(reinterpret_cast<AutoEntry>(AutoRegister));
}

}  // namespace

#endif

// The binary interface of the client library qordbcli, shared by the client's
// binder and the library itself: the packed records that cross the boundary
// and the one list of the 88 exports.
//
// Export names. Each export has a name of the form "_<Base>@<N>" (N = bytes of
// arguments on the original platform). On Linux the ELF symbol is
// "qordbcli_<Base>_<N>"; no base name contains '_', so the mapping is
// reversible. Only the platform layer and the library apply it.
//
// Every export returns int32_t: 0 success, otherwise a code of the library.
// Buffers handed out through out-pointers belong to the library and are
// released with _FreePtr@4.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#pragma pack(push, 1)

// The login record handed to _InitUserEx@8 (little-endian, texts null-terminated
// inside their fields).
struct LoginBlock {
    int32_t size;     // 251
    int32_t version;  // 4
    char user[32];
    char computerName[32];
    char server[32];
    char service[32];
    char reserved[32];
    char openMode[32];
    uint8_t useBlob;
    uint8_t useLock;
    uint8_t enableEvents;
    int32_t processId;
    int32_t timeOut;
    char password[32];
    int32_t regDbPages;
    int32_t regOwlPages;
};

// One table to lock, an element of the buffer of _LockRecords@12.
struct TableLockEntry {
    int32_t dbId;
    int32_t tableId;
    char mode;  // first character of the caller's mode text, 0 when empty
};

// One element of the block of _GetRecLocks@12.
struct LockListEntry {
    int32_t dbId;
    int32_t tableId;
    int32_t recordNo;  // the engine's record number, never reused
    int32_t mode;
    int32_t holderConn;
    int32_t holderUserId;
    int32_t holderProcessId;
};

// The description image: header, then the tables in this order, then the
// record names and the field names, each ended by a line feed.
struct DbdHeader {
    uint8_t engine[8];  // carried, never interpreted
    int16_t files;
    int16_t records;
    int16_t fields;
    int16_t sets;
    int16_t members;
    int16_t sorts;
    int16_t keys;
};

struct DbdFileEntry {
    uint8_t bytes[60];  // carried; bytes[kDbdFileTypeOffset] is the type letter
};
inline constexpr size_t kDbdFileTypeOffset = 51;

struct DbdRecordEntry {
    int16_t file;
    int16_t length;
    int16_t dataOffset;
    int16_t firstField;
    int16_t fieldCount;
    int16_t flags;
};

struct DbdFieldEntry {
    char keyKind;  // 'u' unique; 'n', 0 or ' ' no key; other letters: key with duplicates
    char type;     // F c d f i l s g k
    int16_t length;
    int16_t dims[3];
    int16_t keyFile;
    int16_t keyNumber;
    int16_t offset;  // in the stored record; for 'k' the index of its first key entry
    int16_t record;  // index of the record the field belongs to
    int16_t flags;   // kDbdFieldUnsigned: unsigned; a 'c' field with it has no terminator
};
inline constexpr int16_t kDbdFieldUnsigned = 4;

struct DbdSetEntry {
    int16_t values[6];
};

struct DbdMemberEntry {
    int16_t values[4];
};

struct DbdSortEntry {
    int16_t values[2];
};

struct DbdKeyEntry {
    int16_t keyField;     // field-table index of the compound key ('k')
    int16_t memberField;  // field-table index of the member
    int16_t extra[2];     // carried
};

#pragma pack(pop)

static_assert(sizeof(LoginBlock) == 251);
static_assert(offsetof(LoginBlock, user) == 8);
static_assert(offsetof(LoginBlock, computerName) == 40);
static_assert(offsetof(LoginBlock, server) == 72);
static_assert(offsetof(LoginBlock, service) == 104);
static_assert(offsetof(LoginBlock, reserved) == 136);
static_assert(offsetof(LoginBlock, openMode) == 168);
static_assert(offsetof(LoginBlock, useBlob) == 200);
static_assert(offsetof(LoginBlock, processId) == 203);
static_assert(offsetof(LoginBlock, timeOut) == 207);
static_assert(offsetof(LoginBlock, password) == 211);
static_assert(offsetof(LoginBlock, regDbPages) == 243);
static_assert(offsetof(LoginBlock, regOwlPages) == 247);
static_assert(sizeof(TableLockEntry) == 9);
static_assert(sizeof(LockListEntry) == 28);
static_assert(sizeof(DbdHeader) == 22);
static_assert(sizeof(DbdFileEntry) == 60);
static_assert(sizeof(DbdRecordEntry) == 12);
static_assert(sizeof(DbdFieldEntry) == 20);
static_assert(offsetof(DbdFieldEntry, offset) == 14);
static_assert(offsetof(DbdFieldEntry, record) == 16);
static_assert(offsetof(DbdFieldEntry, flags) == 18);
static_assert(sizeof(DbdSetEntry) == 12);
static_assert(sizeof(DbdMemberEntry) == 8);
static_assert(sizeof(DbdSortEntry) == 4);
static_assert(sizeof(DbdKeyEntry) == 8);

inline constexpr int32_t kLoginBlockSize = 251;
inline constexpr int32_t kLoginBlockVersion = 4;
inline constexpr int32_t kSysDbId = 19;
inline constexpr int32_t kNoConnection = 10014;

// The 88 exports in slot order:
//   X(slot, Base, N, pointer name, called, return type, (parameters))
// The export name is "_" #Base "@" #N; the ELF symbol qordbcli_##Base##_##N.
// called is 0 for the exports that are bound but called by no operation.
// clang-format off
#define QORDBCLI_EXPORTS(X) \
    X(0, FreePtr, 4, "pfFreePtr", 1, int32_t, (void* buffer)) \
    X(1, CreateDbHandler, 4, "pfCreateDbHandler", 1, int32_t, (int32_t* connOut)) \
    X(2, InitUserEx, 8, "pfInitUserEx", 1, int32_t, (int32_t conn, const LoginBlock* block)) \
    X(3, SetCode, 12, "pfSetCode", 1, int32_t, (int32_t conn, int32_t length, const char* code)) \
    X(4, FreeDbHandler, 4, "pfFreeDbHandler", 1, int32_t, (int32_t conn)) \
    X(5, ArchiveDb, 4, "pfArchiveDb", 1, int32_t, (int32_t conn)) \
    X(6, RestoreArchive, 8, "pfRestoreArchive", 1, int32_t, (int32_t conn, int32_t value)) \
    X(7, CreateDatabase, 16, "pfCreateDatabase", 1, int32_t, \
      (int32_t conn, const char* name, const char* directory, const char* archiveDirectory)) \
    X(8, Connect, 8, "pfConnect", 1, int32_t, (int32_t conn, const char* server)) \
    X(9, DropDatabase, 8, "pfDropDatabase", 1, int32_t, (int32_t conn, const char* name)) \
    X(10, CreateTablespace, 8, "pfCreateTablespace", 1, int32_t, (int32_t conn, const char* name)) \
    X(11, Reindex, 8, "pfReindex", 1, int32_t, (int32_t conn, int32_t table)) \
    X(12, Reindex, 4, "pfReindex", 1, int32_t, (int32_t conn)) \
    X(13, GetServiceNames, 16, "pfGetServiceNames", 1, int32_t, \
      (int32_t conn, char** bufOut, int32_t* byteLenOut, int32_t* countOut)) \
    X(14, FindRecNext, 20, "pfFindRecNext", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** rec)) \
    X(15, FindRecPrev, 20, "pfFindRecPrev", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** rec)) \
    X(16, StepToRelative, 16, "pfStepToRelative", 0, int32_t, \
      (int32_t a1, int32_t a2, int32_t a3, int32_t a4)) \
    X(17, ReadCurrentRec, 20, "pfReadCurrentRec", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** recOut)) \
    X(18, SetEventPtr, 8, "pfSetEventPtr", 0, int32_t, (int32_t a1, int32_t a2)) \
    X(19, SetEventCookie, 8, "pfSetEventCookie", 0, int32_t, (int32_t a1, int32_t a2)) \
    X(20, SqlGetResult, 24, "pfSqlGetResult", 1, int32_t, \
      (int32_t conn, int32_t* dbHandleOut, int32_t* tableIdOut, void** blockOut, \
       int32_t* blockLenOut, char** namesOut)) \
    X(21, SqlGetResultText, 8, "pfSqlGetResultText", 1, int32_t, (int32_t conn, char** textOut)) \
    X(22, OpenExtPackage, 8, "pfOpenExtPackage", 1, int32_t, (int32_t conn, const char* package)) \
    X(23, CloseExtPackage, 8, "pfCloseExtPackage", 1, int32_t, (int32_t conn, const char* package)) \
    X(24, CallExtFnc, 24, "pfCallExtFnc", 1, int32_t, \
      (int32_t conn, const char* package, const char* function, const void* input, \
       void** resultOut, int32_t* len)) \
    X(25, CloseDb, 8, "pfCloseDb", 0, int32_t, (int32_t a1, int32_t a2)) \
    X(26, OpenDbEx, 12, "pfOpenDbEx", 0, int32_t, (int32_t a1, int32_t a2, int32_t a3)) \
    X(27, OpenDbExA, 16, "pfOpenDbExA", 1, int32_t, \
      (int32_t conn, int32_t dbId, const char* name, uint8_t openFlag)) \
    X(28, GetQorVersion, 12, "pfGetQorVersion", 0, int32_t, (int32_t a1, int32_t a2, int32_t a3)) \
    X(29, GetDbDescription, 16, "pfGetDbDescription", 1, int32_t, \
      (int32_t conn, int32_t dbId, void** imageOut, int32_t* lenOut)) \
    X(30, BeginTransaction, 16, "pfBeginTransaction", 1, int32_t, \
      (int32_t conn, const char* name, int32_t reserved1, int32_t reserved2)) \
    X(31, AddToTransaction, 12, "pfAddToTransaction", 0, int32_t, \
      (int32_t a1, int32_t a2, int32_t a3)) \
    X(32, EndTransaction, 8, "pfEndTransaction", 1, int32_t, (int32_t conn, uint8_t commit)) \
    X(33, GetServerParam, 12, "pfGetServerParam", 1, int32_t, \
      (int32_t conn, const char* name, char** valueOut)) \
    X(34, FindBlob, 16, "pfFindBlob", 1, int32_t, \
      (int32_t conn, int32_t blobId, int32_t* lenOut, void** dataOut)) \
    X(35, NewBlob, 16, "pfNewBlob", 1, int32_t, \
      (int32_t conn, int32_t* blobId, const void* dataEnd, const void* dataStart)) \
    X(36, DelBlob, 8, "pfDelBlob", 1, int32_t, (int32_t conn, int32_t blobId)) \
    X(37, FirstRec, 20, "pfFirstRec", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** recOut)) \
    X(38, PrevRec, 20, "pfPrevRec", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** recOut)) \
    X(39, NextRec, 20, "pfNextRec", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** recOut)) \
    X(40, LastRec, 20, "pfLastRec", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** recOut)) \
    X(41, DefineKey, 16, "pfDefineKey", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t keyId)) \
    X(42, FindRec, 20, "pfFindRec", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** rec)) \
    X(43, NewRec, 20, "pfNewRec", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** rec)) \
    X(44, ModRec, 20, "pfModRec", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** rec)) \
    X(45, DelRec, 20, "pfDelRec", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** rec)) \
    X(46, FindData, 28, "pfFindData", 1, int32_t, \
      (int32_t conn, int32_t* lenOut, void** dataOut, int32_t second, int32_t first, \
       int32_t dbId, uint8_t mode)) \
    X(47, WriteData, 24, "pfWriteData", 1, int32_t, \
      (int32_t conn, int32_t second, void* firstAddr, int32_t third, int32_t dbId, uint8_t mode)) \
    X(48, LockRecord, 16, "pfLockRecord", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t mode)) \
    X(49, UnlockRecord, 16, "pfUnlockRecord", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t mode)) \
    X(50, WhoMadeLock, 20, "pfWhoMadeLock", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t mode, char* holder)) \
    X(51, GetNextId, 12, "pfGetNextId", 1, int32_t, \
      (int32_t conn, const char* name, int32_t* valueOut)) \
    X(52, GetServerTime, 8, "pfGetServerTime", 1, int32_t, (int32_t conn, int32_t* secondsOut)) \
    X(53, GetStatuses, 12, "pfGetStatuses", 0, int32_t, (int32_t a1, int32_t a2, int32_t a3)) \
    X(54, EngineStatistic, 16, "pfEngineStatistic", 0, int32_t, \
      (int32_t a1, int32_t a2, int32_t a3, int32_t a4)) \
    X(55, KillUser, 8, "pfKillUser", 0, int32_t, (int32_t a1, int32_t a2)) \
    X(56, GetMaxuser, 4, "pfGetMaxuser", 0, int32_t, (int32_t a1)) \
    X(57, GetCompanyDataFile, 12, "pfGetCompanyDataFile", 0, int32_t, \
      (int32_t a1, int32_t a2, int32_t a3)) \
    X(58, CursorCreate, 20, "pfCursorCreate", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t keyId, int32_t* handleOut)) \
    X(59, CursorDrop, 8, "pfCursorDrop", 1, int32_t, (int32_t conn, int32_t cursor)) \
    X(60, CursorOperation, 20, "pfCursorOperation", 1, int32_t, \
      (int32_t conn, int32_t cursor, int32_t op, int32_t dataLen, void* rec)) \
    X(61, BookmarkCreate, 16, "pfBookmarkCreate", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t* handleOut)) \
    X(62, BookmarkDrop, 8, "pfBookmarkDrop", 1, int32_t, (int32_t conn, int32_t bookmark)) \
    X(63, BookmarkOperation, 12, "pfBookmarkOperation", 1, int32_t, \
      (int32_t conn, int32_t bookmark, int32_t op)) \
    X(64, GetCount, 16, "pfGetCount", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t* countOut)) \
    X(65, GetConditionedCount, 32, "pfGetConditionedCount", 0, int32_t, \
      (int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7, \
       int32_t a8)) \
    X(66, FindList, 28, "pfFindList", 1, int32_t, \
      (int32_t conn, int32_t* len, void** searchRec, void** resultOut, int32_t dbId, \
       int32_t tableId, int32_t keyId)) \
    X(67, FindGreater, 28, "pfFindGreater", 1, int32_t, \
      (int32_t conn, int32_t* len, void** searchRec, void** resultOut, int32_t dbId, \
       int32_t tableId, int32_t keyId)) \
    X(68, FindLess, 28, "pfFindLess", 1, int32_t, \
      (int32_t conn, int32_t* len, void** searchRec, void** resultOut, int32_t dbId, \
       int32_t tableId, int32_t keyId)) \
    X(69, GetAllRec, 20, "pfGetAllRec", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, int32_t* len, void** resultOut)) \
    X(70, SqlOperation, 12, "pfSqlOperation", 1, int32_t, \
      (int32_t conn, const char* statement, int32_t opcode)) \
    X(71, FindListOr, 28, "pfFindListOr", 1, int32_t, \
      (int32_t conn, int32_t* len, void** valueRows, void** resultOut, int32_t dbId, \
       int32_t tableId, int32_t keyId)) \
    X(72, GetRecLocks, 12, "pfGetLockList", 1, int32_t, \
      (int32_t conn, int32_t* lenOut, void** listOut)) \
    X(73, RestoreTimestamps, 16, "pfRestoreTimestamps", 1, int32_t, \
      (int32_t conn, const char* service, const char* user, const char* password)) \
    X(74, GetV3FileInfo, 24, "pfGetV3FileInfo", 1, int32_t, \
      (int32_t conn, const char* service, const void* fileEntry, int32_t* value1, \
       int32_t* value2, int32_t* value3)) \
    X(75, GetAllBinaryDescriptor, 16, "pfGetAllBinaryDescriptor", 1, int32_t, \
      (int32_t conn, const char* service, void** bufOut, int32_t* lenOut)) \
    X(76, Restructure, 16, "pfRestructure", 0, int32_t, \
      (int32_t a1, int32_t a2, int32_t a3, int32_t a4)) \
    X(77, SetServerParam, 12, "pfSetServerParam", 1, int32_t, \
      (int32_t conn, const char* name, const char* value)) \
    X(78, LockRecords, 12, "pfLockRecords", 1, int32_t, \
      (int32_t conn, int32_t byteLen, const void* entries)) \
    X(79, SetUserInfo, 8, "pfSetUserInfo", 0, int32_t, (int32_t a1, int32_t a2)) \
    X(80, FindBetween, 32, "pfFindBetween", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId, const void* lowerRow, const void* upperRow, \
       void** resultOut, int32_t keyId, int32_t* len)) \
    X(81, TruncateFile, 12, "pfTruncateFile", 1, int32_t, \
      (int32_t conn, int32_t dbId, int32_t tableId)) \
    X(82, ServerLog, 8, "pfServerLog", 0, int32_t, (int32_t a1, int32_t a2)) \
    X(83, CreateBlobStream, 12, "pfCreateBlobStream", 1, int32_t, \
      (int32_t conn, int32_t first, int32_t second)) \
    X(84, WriteBlobStream, 16, "pfWriteBlobStream", 1, int32_t, \
      (int32_t conn, int32_t first, int32_t second, int32_t third)) \
    X(85, ReadBlobStream, 16, "pfReadBlobStream", 1, int32_t, \
      (int32_t conn, int32_t first, int32_t* len, void** dataOut)) \
    X(86, CloseBlobStream, 12, "pfCloseBlobStream", 1, int32_t, \
      (int32_t conn, int32_t first, uint8_t flag)) \
    X(87, DestroyBlobStream, 8, "pfDestroyBlobStream", 1, int32_t, (int32_t conn, int32_t first))
// clang-format on

// The C declarations of the exports, under their ELF names. Only the library
// defines them; the client reaches them through the platform loader.
#define QORDBCLI_VISIBLE __attribute__((visibility("default")))
#define QORDBCLI_DECLARE_(slot, base, n, ptr, called, ret, params) \
    QORDBCLI_VISIBLE ret qordbcli_##base##_##n params;
extern "C" {
QORDBCLI_EXPORTS(QORDBCLI_DECLARE_)
}
#undef QORDBCLI_DECLARE_

namespace qordbcli {

// Function types: qordbcli::FirstRec_20 is int32_t(int32_t, ..., void**).
#define QORDBCLI_TYPEDEF_(slot, base, n, ptr, called, ret, params) using base##_##n = ret params;
QORDBCLI_EXPORTS(QORDBCLI_TYPEDEF_)
#undef QORDBCLI_TYPEDEF_

inline constexpr int kExportCount = 88;

struct ExportInfo {
    int slot;
    const char* exportName;   // "_FirstRec@20"
    const char* symbolName;   // "qordbcli_FirstRec_20"
    const char* pointerName;  // "pfFirstRec"
    bool called;              // false: bound, but no operation calls it
};

#define QORDBCLI_INFO_(slot, base, n, ptr, called, ret, params) \
    ExportInfo{slot, "_" #base "@" #n, "qordbcli_" #base "_" #n, ptr, called != 0},
inline constexpr ExportInfo kExports[kExportCount] = {QORDBCLI_EXPORTS(QORDBCLI_INFO_)};
#undef QORDBCLI_INFO_

// A login block of this size and version for a user of a service, every
// other field zero. Each text is copied up to its field's size: one that
// fills the field has no terminator.
inline LoginBlock MakeLoginBlock(std::string_view user, std::string_view password,
                                 std::string_view server, std::string_view service) {
    LoginBlock block{};
    block.size = kLoginBlockSize;
    block.version = kLoginBlockVersion;
    auto copy = [](char(&field)[32], std::string_view text) {
        std::memcpy(field, text.data(), std::min(sizeof field, text.size()));
    };
    copy(block.user, user);
    copy(block.password, password);
    copy(block.server, server);
    copy(block.service, service);
    return block;
}

}  // namespace qordbcli

// Exports the library does not provide answer 10038 without touching their
// arguments. The definitions come from the one export list; an export that is
// implemented elsewhere is named below and skipped here.
#include "qordbcli/engine/Codes.h"
#include "qordbcli/qordbcli_abi.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

// QORDB_DONE(x) is 1 when x expands to QORDB_YES, else 0.
#define QORDB_YES ~, 1
// Takes the second argument. The extra level expands the arguments first, so that a QORDB_YES
// inside them splits into two arguments before the selection.
#define QORDB_SECOND_(a, b, ...) b
#define QORDB_SECOND(...) QORDB_SECOND_(__VA_ARGS__)
// For QORDB_IMPL_FreePtr_4, the name expands to "~, 1", QORDB_SECOND(~, 1, 0, ~) selects 1. An
// unlisted name stays a single identifier, so QORDB_SECOND(name, 0, ~) selects 0.
#define QORDB_DONE(x) QORDB_SECOND(x, 0, ~)
// The indirection expands QORDB_DONE to 0 or 1 before the pasting.
#define QORDB_CAT_(a, b) a##b
#define QORDB_CAT(a, b) QORDB_CAT_(a, b)

// Implemented exports.
#define QORDB_IMPL_FreePtr_4 QORDB_YES
// Each entry is the export's base name and number as they appear in the export list. A name
// missing here or spelt differently gets a stub as well as its implementation elsewhere.
#define QORDB_IMPL_CreateDbHandler_4 QORDB_YES
#define QORDB_IMPL_InitUserEx_8 QORDB_YES
#define QORDB_IMPL_SetCode_12 QORDB_YES
#define QORDB_IMPL_FreeDbHandler_4 QORDB_YES
#define QORDB_IMPL_Connect_8 QORDB_YES
#define QORDB_IMPL_FindRecNext_20 QORDB_YES
#define QORDB_IMPL_FindRecPrev_20 QORDB_YES
#define QORDB_IMPL_ReadCurrentRec_20 QORDB_YES
#define QORDB_IMPL_OpenDbExA_16 QORDB_YES
#define QORDB_IMPL_GetDbDescription_16 QORDB_YES
#define QORDB_IMPL_BeginTransaction_16 QORDB_YES
#define QORDB_IMPL_EndTransaction_8 QORDB_YES
#define QORDB_IMPL_GetServerParam_12 QORDB_YES
#define QORDB_IMPL_FirstRec_20 QORDB_YES
#define QORDB_IMPL_PrevRec_20 QORDB_YES
#define QORDB_IMPL_NextRec_20 QORDB_YES
#define QORDB_IMPL_LastRec_20 QORDB_YES
#define QORDB_IMPL_DefineKey_16 QORDB_YES
#define QORDB_IMPL_FindRec_20 QORDB_YES
#define QORDB_IMPL_NewRec_20 QORDB_YES
#define QORDB_IMPL_ModRec_20 QORDB_YES
#define QORDB_IMPL_DelRec_20 QORDB_YES
#define QORDB_IMPL_GetNextId_12 QORDB_YES
#define QORDB_IMPL_GetServerTime_8 QORDB_YES
#define QORDB_IMPL_GetCount_16 QORDB_YES
#define QORDB_IMPL_FindList_28 QORDB_YES
#define QORDB_IMPL_FindGreater_28 QORDB_YES
#define QORDB_IMPL_FindLess_28 QORDB_YES
#define QORDB_IMPL_GetAllRec_20 QORDB_YES
#define QORDB_IMPL_FindListOr_28 QORDB_YES
#define QORDB_IMPL_SetServerParam_12 QORDB_YES
#define QORDB_IMPL_FindBetween_32 QORDB_YES
#define QORDB_IMPL_TruncateFile_12 QORDB_YES
#define QORDB_IMPL_ArchiveDb_4 QORDB_YES
#define QORDB_IMPL_RestoreArchive_8 QORDB_YES
#define QORDB_IMPL_CreateDatabase_16 QORDB_YES
#define QORDB_IMPL_DropDatabase_8 QORDB_YES
#define QORDB_IMPL_CreateTablespace_8 QORDB_YES
#define QORDB_IMPL_Reindex_8 QORDB_YES
#define QORDB_IMPL_Reindex_4 QORDB_YES
#define QORDB_IMPL_GetServiceNames_16 QORDB_YES
#define QORDB_IMPL_RestoreTimestamps_16 QORDB_YES
#define QORDB_IMPL_GetV3FileInfo_24 QORDB_YES
#define QORDB_IMPL_GetAllBinaryDescriptor_16 QORDB_YES
#define QORDB_IMPL_OpenExtPackage_8 QORDB_YES
#define QORDB_IMPL_CloseExtPackage_8 QORDB_YES
#define QORDB_IMPL_CallExtFnc_24 QORDB_YES
#define QORDB_IMPL_LockRecord_16 QORDB_YES
#define QORDB_IMPL_UnlockRecord_16 QORDB_YES
#define QORDB_IMPL_WhoMadeLock_20 QORDB_YES
#define QORDB_IMPL_GetRecLocks_12 QORDB_YES
#define QORDB_IMPL_FindBlob_16 QORDB_YES
#define QORDB_IMPL_NewBlob_16 QORDB_YES
#define QORDB_IMPL_DelBlob_8 QORDB_YES
#define QORDB_IMPL_BookmarkCreate_16 QORDB_YES
#define QORDB_IMPL_BookmarkDrop_8 QORDB_YES
#define QORDB_IMPL_BookmarkOperation_12 QORDB_YES
#define QORDB_IMPL_CursorCreate_20 QORDB_YES
#define QORDB_IMPL_CursorDrop_8 QORDB_YES
#define QORDB_IMPL_CursorOperation_20 QORDB_YES
#define QORDB_IMPL_LockRecords_12 QORDB_YES
#define QORDB_IMPL_SqlOperation_12 QORDB_YES
#define QORDB_IMPL_SqlGetResult_24 QORDB_YES
#define QORDB_IMPL_SqlGetResultText_8 QORDB_YES

// Selected by 0: defines the export to return qordb::kUnavailable, its parameters named but
// unused.
#define QORDB_STUB_WHEN_0(ret, base, n, params) \
    ret qordbcli_##base##_##n params {          \
        return qordb::kUnavailable;             \
    }
// Selected by 1: the export is implemented elsewhere, so nothing is emitted.
#define QORDB_STUB_WHEN_1(ret, base, n, params)
// Only base, n, ret and params are used. The looked-up name QORDB_IMPL_<base>_<n> picks the WHEN_0
// or WHEN_1 variant.
#define QORDB_STUB_(slot, base, n, ptr, called, ret, params) \
    QORDB_CAT(QORDB_STUB_WHEN_, QORDB_DONE(QORDB_IMPL_##base##_##n))(ret, base, n, params)

// Applies QORDB_STUB_ to each entry of the export list, so every export gets either a stub or
// nothing.
QORDBCLI_EXPORTS(QORDB_STUB_)

// DbDesc: transactions, server parameters, locks, blobs, blob streams,
// bookmarks and cursors.
#include "GenModules/QorCliStl/DbDesc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescInternal.h"
#include "GenModules/QorCliStl/FieldText.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;
using namespace dbdesc_detail;

// ---- Transactions and server parameters ----------------------------------------------

namespace {

// The serial of the transaction open on each connection; every begin takes
// the next one.
struct TransactionSerials {
    // One mutex guards both the counter and the map, so handing out a serial and recording it
    // happen as one step.
    std::mutex lock;
    // The first serial handed out is 1, so 0 is never a real serial and OpenTransactionSerial can
    // use it to mean no open transaction.
    uint64_t last = 0;
    // Keyed by connection, so only one serial per connection is kept; a second successful begin on
    // the same connection overwrites the first.
    std::unordered_map<int32_t, uint64_t> open;
};

// The instance is a function-local static, so it is built on first use and shared by every DbDesc
// in the process.
TransactionSerials& Serials() {
    static TransactionSerials serials;
    return serials;
}

}  // namespace

// The serial is recorded only when the library returns 0. For example, a begin on connection 5
// gets serial 1, and a later begin on connection 7 gets serial 2.
int32_t DbDesc::CallBeginTransaction(int32_t conn, const std::string& name, CallSite where) {
    const int32_t result =
        Binder().Call<Export::BeginTransaction_16>(where, conn, name.c_str(), 0, 0);
    if (result == 0) {
        TransactionSerials& serials = Serials();
        const std::lock_guard<std::mutex> hold(serials.lock);
        serials.open[conn] = ++serials.last;
    }
    return result;
}

// Both commit and rollback drop the recorded serial, but only when the library returns 0.
int32_t DbDesc::CallEndTransaction(int32_t conn, bool commit, CallSite where) {
    const int32_t result =
        Binder().Call<Export::EndTransaction_8>(where, conn, static_cast<uint8_t>(commit ? 1 : 0));
    // A refused commit leaves the transaction open.
    if (result == 0) {
        TransactionSerials& serials = Serials();
        const std::lock_guard<std::mutex> hold(serials.lock);
        serials.open.erase(conn);
    }
    return result;
}

// Returns 0 when no begin has succeeded on this connection since its last successful end.
uint64_t DbDesc::OpenTransactionSerial(int32_t conn) {
    TransactionSerials& serials = Serials();
    const std::lock_guard<std::mutex> hold(serials.lock);
    const auto found = serials.open.find(conn);
    return found == serials.open.end() ? 0 : found->second;
}

// Only kTransactionActive with required false is answered with false and no check. Every other
// result goes to CheckResult, including kTransactionActive when required is true.
bool DbDesc::BeginTransaction(const std::string& name, bool required) {
    const int32_t result = CallBeginTransaction(conn_, name, QOR_SITE);
    if (result == dberr::kTransactionActive && !required)
        return false;
    CheckResult(result, QOR_HERE, Args(name));
    return true;
}

void DbDesc::EndTransaction(bool commit) {
    CheckResult(CallEndTransaction(conn_, commit, QOR_SITE), QOR_HERE);
}

// The library allocates the text. It goes into the block before CheckResult, so the block holds it
// on every path after the call. A null text yields an empty value.
void DbDesc::GetServerParam(const std::string& name, std::string& value) {
    LibraryBlock block;
    char* text = nullptr;
    const int32_t result =
        Binder().Call<Export::GetServerParam_12>(QOR_SITE, conn_, name.c_str(), &text);
    *block.Out() = text;
    CheckResult(result, QOR_HERE);
    value = text ? std::string(text) : std::string();
    block.Release(QOR_HERE);
}

void DbDesc::SetServerParam(const std::string& name, const std::string& value) {
    CheckResult(
        Binder().Call<Export::SetServerParam_12>(QOR_SITE, conn_, name.c_str(), value.c_str()),
        QOR_HERE, Args(name));
}

// ---- Locks ----------------------------------------------------------------------------------

bool DbDesc::LockRecord(const std::string& table, int32_t mode, std::string& holder) {
    // kDuplicateKey is taken as someone else holding the lock. The holder name is then looked up
    // and false is returned. If that lookup finds nothing, holder is left as it was.
    const int32_t result =
        Binder().Call<Export::LockRecord_16>(QOR_SITE, conn_, GetDbId(), GetTableId(table), mode);
    if (result == dberr::kDuplicateKey) {
        WhoMadeLock(table, mode, holder);
        return false;
    }
    CheckResult(result, QOR_HERE, Args(table));
    return true;
}

bool DbDesc::UnlockRecord(const std::string& table, int32_t mode) {
    const int32_t result =
        Binder().Call<Export::UnlockRecord_16>(QOR_SITE, conn_, GetDbId(), GetTableId(table), mode);
    // Unlocking something the library reports as not found is answered with false and is not
    // treated as an error.
    if (result == kNotFound)
        return false;
    CheckResult(result, QOR_HERE, Args(table));
    return true;
}

bool DbDesc::WhoMadeLock(const std::string& table, int32_t mode, std::string& holder) {
    // The buffer is zero-filled, so a shorter name returned by the library still ends inside the
    // 32 bytes.
    char name[32] = {};
    const int32_t result = Binder().Call<Export::WhoMadeLock_20>(QOR_SITE, conn_, GetDbId(),
                                                                 GetTableId(table), mode, name);
    if (result == kNotFound)
        return false;
    CheckResult(result, QOR_HERE, Args(table));
    // At most the buffer's 32 bytes, whether or not the library ended the name.
    holder.assign(name, strnlen(name, sizeof name));
    return true;
}

void DbDesc::GetLockList(QoVector<LockListEntry>& locks) {
    // FreePtr_4 is required before the call, so its absence is reported before any lock data is
    // fetched.
    auto* getRecLocks = Binder().Require<Export::GetRecLocks_12>(QOR_HERE);
    Binder().Require<Export::FreePtr_4>(QOR_HERE);
    LibraryBlock block;
    int32_t length = 0;
    CheckResult(getRecLocks(conn_, &length, block.Out()), QOR_HERE);
    // length is in bytes, and a trailing partial entry is dropped. For example, if an entry were
    // 40 bytes, a length of 100 would give 2 entries. A null block gives no entries.
    const uint32_t count = block.Data() ? static_cast<uint32_t>(length) / sizeof(LockListEntry) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        LockListEntry entry;
        // Entries are copied out byte-wise rather than read in place from the library's block.
        std::memcpy(&entry, block.Data() + i * sizeof(LockListEntry), sizeof entry);
        locks.push_back(entry);
    }
    block.Release(QOR_HERE);
}

// ---- Blobs ------------------------------------------------------------------------------------

bool DbDesc::FindBlob(int32_t blobId, char*& data, int32_t& length) {
    // -1 is the id for no blob, so no library call is made.
    if (blobId == -1)
        return false;
    LibraryBlock block;
    int32_t size = 0;
    const int32_t result =
        Binder().Call<Export::FindBlob_16>(QOR_SITE, conn_, blobId, &size, block.Out());
    if (result == kNotFound)
        return false;
    CheckResult(result, QOR_HERE);
    // A null block or a negative size is treated as an empty blob.
    if (!block.Data() || size < 0)
        size = 0;
    // At least 1 byte is allocated, so an empty blob still hands the caller a non-null pointer
    // that it must release with free.
    char* copy = static_cast<char*>(std::malloc(std::max<size_t>(static_cast<size_t>(size), 1)));
    if (!copy)
        Raise(dberr::kNoMemory, QOR_HERE);
    std::memcpy(copy, block.Data(), static_cast<size_t>(size));
    // If releasing the library block throws, the copy is freed before rethrowing, and data and
    // length stay untouched.
    try {
        block.Release(QOR_HERE);
    } catch (...) {
        std::free(copy);
        throw;
    }
    data = copy;
    length = size;
    return true;
}

// The malloc'd block from the other overload is freed both after a successful Assign and when
// Assign throws.
bool DbDesc::FindBlob(int32_t blobId, QorBuf& data) {
    char* block = nullptr;
    int32_t length = 0;
    if (!FindBlob(blobId, block, length))
        return false;
    try {
        data.Assign(block, static_cast<uint32_t>(length));
    } catch (...) {
        std::free(block);
        throw;
    }
    std::free(block);
    return true;
}

bool DbDesc::NewBlob(int32_t& blobId, const char* start, const char* end, bool replace) {
    // The new blob is stored before the old one goes, so a failure never loses
    // the old one; a missing delete is found before anything is stored.
    const bool dropOld = replace && blobId != -1;
    if (dropOld)
        Binder().Require<Export::DelBlob_8>(QOR_HERE);
    int32_t newId = -1;
    CheckResult(
        Binder().Call<Export::NewBlob_16>(QOR_SITE, conn_, &newId, static_cast<const void*>(end),
                                          static_cast<const void*>(start)),
        QOR_HERE);
    if (dropOld) {
        // An old blob that is gone already is no failure (DelBlob answers
        // false); any other failure takes the new blob back and is raised,
        // so the id refers to exactly one stored blob either way.
        int32_t old = blobId;
        // A copy is passed because DelBlob resets its argument to -1. blobId keeps the old id if
        // anything throws.
        try {
            DelBlob(old);
        } catch (...) {
            // Errors while taking the new blob back are swallowed, so the caller sees the original
            // failure.
            int32_t fresh = newId;
            try {
                DelBlob(fresh);
            } catch (...) {
            }
            throw;
        }
    }
    // The caller's id changes only after the store and any delete have both succeeded.
    blobId = newId;
    return true;
}

bool DbDesc::NewBlob(int32_t& blobId, const QorBuf& data, bool replace) {
    const char* start = data.GetData();
    // An empty buffer with no data pointer passes null for both start and end.
    return NewBlob(blobId, start, start ? start + data.GetSize() : start, replace);
}

bool DbDesc::DelBlob(int32_t& blobId) {
    // An absent blob counts as already deleted.
    if (blobId == -1)
        return true;
    const int32_t result = Binder().Call<Export::DelBlob_8>(QOR_SITE, conn_, blobId);
    if (result == kNotFound)
        return false;
    CheckResult(result, QOR_HERE);
    // After a successful delete the id becomes -1, so the field written back from it no longer
    // refers to the blob.
    blobId = -1;
    return true;
}

bool DbDesc::FindFieldBlob(const std::string& table, const std::string& field, char*& block,
                           int32_t& length) {
    // The field's integer value is used as the blob id.
    return FindBlob(RecFld(this, table, field).GetLong(), block, length);
}

bool DbDesc::NewFieldBlob(const std::string& table, const std::string& field, const char* start,
                          const char* end, bool replace) {
    // With the queue option set, the write is only recorded and true is returned; it takes effect
    // in FlushFieldBlobs.
    if (Entry(table).options.count(kOptionQueueBlobs))
        return QueueFieldBlob(table, field, start, end, replace ? kBlobReplace : kBlobWrite);
    RecFld holder(this, table, field);
    int32_t blobId = holder.GetLong();
    const bool answer = NewBlob(blobId, start, end, replace);
    // This is reached only if NewBlob did not throw, and it stores the new id back into the field.
    holder.SetLong(blobId);
    return answer;
}

bool DbDesc::DelFieldBlob(const std::string& table, const std::string& field) {
    if (Entry(table).options.count(kOptionQueueBlobs))
        return QueueFieldBlob(table, field, nullptr, nullptr, kBlobDelete);
    RecFld holder(this, table, field);
    int32_t blobId = holder.GetLong();
    // When the blob is not found, DelBlob returns false and leaves the id alone, so the field is
    // written back unchanged.
    const bool answer = DelBlob(blobId);
    holder.SetLong(blobId);
    return answer;
}

bool DbDesc::QueueFieldBlob(const std::string& table, const std::string& field, const char* start,
                            const char* end, uint8_t mode) {
    // Table names are upper-cased so queued ops match whatever case callers use. Field names are
    // compared exactly.
    const std::string name = ToUpper(table);
    // At most one pending op exists per table and field pair, and later calls merge into it.
    auto op = std::find_if(pending_.begin(), pending_.end(), [&](const PendingBlobOp& p) {
        return p.table == name && p.field == field;
    });
    if (op == pending_.end()) {
        pending_.push_back(PendingBlobOp{0, name, field, QorBuf()});
        op = pending_.end() - 1;
    }
    // A write onto an op whose mode has the kBlobDelete bits set becomes kBlobReplace. Otherwise
    // the newest mode wins; for example, a write followed by a delete leaves a delete.
    op->mode = mode == kBlobWrite && (op->mode & kBlobDelete) ? kBlobReplace : mode;
    // Data is replaced only when both pointers are given. A queued delete keeps any earlier data,
    // which the flush ignores for deletes.
    if (start && end)
        op->data.Assign(start, static_cast<uint32_t>(end - start));
    return true;
}

void DbDesc::FlushFieldBlobs(const std::string& table) {
    if (pending_.empty())
        return;
    const std::string name = ToUpper(table);
    DbTableEntry& entry = Entry(name);
    // The queue option is removed for the flush so DelFieldBlob and NewFieldBlob act directly
    // instead of queueing again.
    const OptionSet saved = entry.options;
    entry.options.erase(kOptionQueueBlobs);
    try {
        // i advances only when an op is skipped; erasing moves the next op into slot i.
        for (size_t i = 0; i < pending_.size();) {
            if (pending_[i].table != name) {
                ++i;
                continue;
            }
            const PendingBlobOp& op = pending_[i];
            const char* start = op.data.GetData();
            const char* end = start ? start + op.data.GetSize() : start;
            // Ops with any other mode are dropped without a library call.
            if (op.mode == kBlobDelete)
                DelFieldBlob(name, op.field);
            else if (op.mode == kBlobWrite || op.mode == kBlobReplace)
                NewFieldBlob(name, op.field, start, end, op.mode == kBlobReplace);
            // The op is erased only after its call returns, so an op whose call throws stays
            // queued.
            pending_.erase(pending_.begin() + static_cast<ptrdiff_t>(i));
        }
    } catch (...) {
        // The table's options are restored on failure as well as on success.
        Entry(name).options = saved;
        throw;
    }
    Entry(name).options = saved;
}

void DbDesc::CreateBlobStream(int32_t first, int32_t second) {
    CheckResult(Binder().Call<Export::CreateBlobStream_12>(QOR_SITE, conn_, first, second),
                QOR_HERE);
}

void DbDesc::WriteBlobStream(int32_t first, int32_t second, int32_t third) {
    CheckResult(Binder().Call<Export::WriteBlobStream_16>(QOR_SITE, conn_, first, second, third),
                QOR_HERE);
}

// Both exports are required up front. kNoMoreData ends reading with false, and data is not set in
// that case.
bool DbDesc::ReadBlobStream(int32_t first, int32_t& length, char*& data) {
    auto* readBlobStream = Binder().Require<Export::ReadBlobStream_16>(QOR_HERE);
    Binder().Require<Export::FreePtr_4>(QOR_HERE);
    LibraryBlock block;
    const int32_t result = readBlobStream(conn_, first, &length, block.Out());
    if (result == dberr::kNoMoreData)
        return false;
    CheckResult(result, QOR_HERE);
    // A null block or a non-positive length yields an empty result. The allocation is still at
    // least 1 byte, so the caller always gets memory to free.
    const size_t size = block.Data() && length > 0 ? static_cast<size_t>(length) : 0;
    char* copy = static_cast<char*>(std::malloc(std::max<size_t>(size, 1)));
    if (!copy)
        Raise(dberr::kNoMemory, QOR_HERE);
    std::memcpy(copy, block.Data(), size);
    block.Release(QOR_HERE);
    data = copy;
    length = static_cast<int32_t>(size);
    return true;
}

void DbDesc::CloseBlobStream(int32_t first, uint8_t flag) {
    CheckResult(Binder().Call<Export::CloseBlobStream_12>(QOR_SITE, conn_, first, flag), QOR_HERE);
}

void DbDesc::DestroyBlobStream(int32_t first) {
    CheckResult(Binder().Call<Export::DestroyBlobStream_8>(QOR_SITE, conn_, first), QOR_HERE);
}

// ---- Bookmarks and cursors ---------------------------------------------------------------------

int32_t DbDesc::BookmarkCreate(int32_t& handle, const std::string& table) {
    // The handle is -1 until the library sets it, including when the table lookup throws.
    handle = -1;
    const int32_t tableId = TableIdOrRaise(table, QOR_SITE);
    // The library result is returned unchecked, leaving error handling to the caller; the drop and
    // operation calls below do the same.
    return Binder().Call<Export::BookmarkCreate_16>(QOR_SITE, conn_, GetDbId(), tableId, &handle);
}

int32_t DbDesc::BookmarkDrop(int32_t handle) {
    return Binder().Call<Export::BookmarkDrop_8>(QOR_SITE, conn_, handle);
}

int32_t DbDesc::BookmarkOperation(int32_t handle, int32_t operation) {
    return Binder().Call<Export::BookmarkOperation_12>(QOR_SITE, conn_, handle, operation);
}

int32_t DbDesc::CursorCreate(int32_t& handle, const std::string& table, const std::string& key) {
    // Both the table and the key are resolved before the library call, and a failure there raises
    // while handle stays -1.
    handle = -1;
    const int32_t tableId = TableIdOrRaise(table, QOR_SITE);
    const int32_t keyId = KeyIdOrRaise(table, key, QOR_SITE);
    return Binder().Call<Export::CursorCreate_20>(QOR_SITE, conn_, GetDbId(), tableId, keyId,
                                                  &handle);
}

int32_t DbDesc::CursorDrop(int32_t handle) {
    return Binder().Call<Export::CursorDrop_8>(QOR_SITE, conn_, handle);
}

bool DbDesc::CursorOperation(int32_t handle, const std::string& table, int32_t operation) {
    auto* cursorOperation = Binder().Require<Export::CursorOperation_20>(QOR_HERE);
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_SITE), table);
    RecordCopy copy;
    // The table's current record is copied into a buffer that the library reads and fills, with
    // its length taken from the table's buffer.
    GetRecordCopy(copy.Ref(), table);
    const int32_t length = static_cast<int32_t>(Buffer(index).size());
    const int32_t result = cursorOperation(conn_, handle, operation, length, copy.Data());
    if (result == kNotFound) {
        // When kFirst or kLast finds nothing, the table's record is zeroed and its rows cleared.
        // For other operations the current record is kept.
        if (operation == kFirst || operation == kLast) {
            ZeroRecord(index);
            ClearRows(index);
        }
        return false;
    }
    CheckResult(result, QOR_HERE);
    // On success the record filled in by the library is stored into the table's rows.
    SetRowsAt(index, copy.Data(), length);
    return true;
}

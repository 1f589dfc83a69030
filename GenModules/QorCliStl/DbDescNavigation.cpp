// DbDesc: records through the client library: moves, keys, finds, changes,
// counts and sequences.
#include "GenModules/QorCliStl/DbDesc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescInternal.h"
#include "GenModules/QorCliStl/FieldText.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;
using namespace dbdesc_detail;

// Releases the block that CopyOf allocated with malloc; a RecordBlock that was never filled holds
// a null pointer, which free accepts.
DbDesc::RecordBlock::~RecordBlock() {
    std::free(data_);
}

// Reuses one malloc'd block for every record handed to the library and grows it only when a buffer
// is larger than the block, so it never shrinks. A 120-byte buffer on a 200-byte block is copied
// in place, and the same pointer comes back. The size is at least 1, so an empty buffer still asks
// for a real block. Bytes past the buffer's size keep whatever an earlier call left there.
char* DbDesc::RecordBlock::CopyOf(const std::vector<char>& buffer) {
    const size_t size = std::max<size_t>(buffer.size(), 1);
    if (size > size_) {
        std::free(data_);
        data_ = static_cast<char*>(std::malloc(size));
        // A failed malloc leaves size_ at 0, so the next call tries to allocate again rather than
        // trusting a stale size.
        size_ = data_ ? size : 0;
    }
    // When allocation failed, nothing is copied and the caller receives a null pointer.
    if (data_)
        std::memcpy(data_, buffer.data(), buffer.size());
    return data_;
}

// ---- Records through the client library -------------------------------------------------

bool DbDesc::MoveRec(int32_t direction, const std::string& table) {
    return MoveRecAt(direction, table, GetTableId(table));
}

bool DbDesc::MoveRec(int32_t direction, const std::string& table, TableIdHint& hint) {
    return MoveRecAt(direction, table, GetTableId(table, hint));
}

// Fetches one record in the given direction into a block the library fills. It then makes that
// record the only row of the active list and loads it into the record buffer. Every direction
// passes the same arguments; only the library export changes.
bool DbDesc::MoveRecAt(int32_t direction, const std::string& table, int32_t id) {
    const int32_t tableId = TableIdOrRaise(id, table, QOR_SITE);
    // Takes the table out of the secondary selection before any row is stored, so the fetched
    // record goes where a primary fetch belongs.
    SelectRowList(tableId, false);
    const int32_t index = CheckedIndex(tableId, table);
    // The record buffer's size is passed to the library, and the block is later read as one record
    // of exactly this length.
    int32_t length = static_cast<int32_t>(Buffer(index).size());
    LibraryBlock block;
    int32_t result;
    const FunctionLoader& binder = Binder();
    switch (direction) {
        case kFirst:
            result = binder.Call<Export::FirstRec_20>(QOR_SITE, conn_, GetDbId(), tableId, length,
                                                      block.Out());
            break;
        case kPrevious:
            result = binder.Call<Export::PrevRec_20>(QOR_SITE, conn_, GetDbId(), tableId, length,
                                                     block.Out());
            break;
        case kNext:
            result = binder.Call<Export::NextRec_20>(QOR_SITE, conn_, GetDbId(), tableId, length,
                                                     block.Out());
            break;
        case kLast:
            result = binder.Call<Export::LastRec_20>(QOR_SITE, conn_, GetDbId(), tableId, length,
                                                     block.Out());
            break;
        case kReread:
            result = binder.Call<Export::ReadCurrentRec_20>(QOR_SITE, conn_, GetDbId(), tableId,
                                                            length, block.Out());
            break;
        // Any other direction is refused before the library is called.
        default:
            Raise(dberr::kBadDirection, QOR_HERE, Args(table));
    }
    // Not found on first or last means the table has no record, so the buffer and the list are
    // emptied. Not found on previous or next leaves both as they were, so the caller stays on the
    // boundary record.
    if (result == kNotFound) {
        if (direction == kFirst || direction == kLast) {
            ZeroRecord(index);
            ClearRows(index);
        }
        return false;
    }
    if (result != 0)
        Raise(result, QOR_HERE);
    // A null block stores an empty list rather than copying from a null pointer.
    SetRowsAt(index, block.Data(), block.Data() ? length : 0);
    // Loads row 0 into the record buffer and makes it the current row.
    MoveRowAt(index, kFirst, table);
    // The block is released only after SetRowsAt and MoveRowAt have copied its bytes; its data
    // must not be used after this.
    block.Release(QOR_SITE);
    return true;
}

// The key stays defined after the move, so later moves and finds use it too.
bool DbDesc::MoveByKey(int32_t direction, const std::string& key, const std::string& table) {
    DefineKey(table, key);
    return MoveRec(direction, table);
}

void DbDesc::DefineKey(const std::string& table, const std::string& key) {
    DefineKeyAt(table, GetTableId(table), key);
}

void DbDesc::DefineKey(const std::string& table, TableIdHint& hint, const std::string& key) {
    DefineKeyAt(table, GetTableId(table, hint), key);
}

// Key id -1 is accepted and passed to the library as it stands; GetKey reports it as an empty
// name. A field whose keyKind is 'n' is refused. The library is told first, so a failed call
// leaves the remembered keyFieldId unchanged.
void DbDesc::DefineKeyAt(const std::string& table, int32_t id, const std::string& key) {
    const int32_t tableId = TableIdOrRaise(id, table, QOR_SITE);
    // Table ids start at kFirstTableId; the entry and buffer index is the id minus that base.
    const int32_t index = tableId - kFirstTableId;
    const int32_t keyId = KeyIdAt(index, table, key, QOR_SITE);
    if (keyId != -1 && GetFieldEntry(keyId).keyKind == 'n')
        Raise(dberr::kNotAKey, QOR_HERE, Args(table, key));
    CheckResult(Binder().Call<Export::DefineKey_16>(QOR_SITE, conn_, GetDbId(), tableId, keyId),
                QOR_HERE);
    // The entry of the table's (upper-case) name, as the dictionary holds it.
    EntryAt(index).keyFieldId = keyId;
}

std::string DbDesc::GetKey(const std::string& table) const {
    const std::string name = ToUpper(table);
    auto entry = entries_.find(name);
    if (entry == entries_.end())
        Raise(dberr::kNoTable, QOR_HERE, Args(name));
    // A key id of -1 yields an empty string instead of a field name.
    return entry->second.keyFieldId == -1 ? std::string() : GetFieldName(entry->second.keyFieldId);
}

// Returns false without touching the current key when the table has no unique key.
bool DbDesc::SetUniqueKey(const std::string& table) {
    const int32_t keyId = GetUniqueKeyIdByName(table);
    if (keyId == -1)
        return false;
    DefineKey(table, GetFieldName(keyId));
    return true;
}

// Runs one find export with the record buffer as the search values. The buffer is copied into
// record_, and the pointer's address is passed so the library can write the found record through
// it. With load set, the record replaces the list and the buffer; otherwise it is appended to the
// active list.
template <Export E>
bool DbDesc::FindRecBy(const std::string& table, int32_t tableId, bool load) {
    // Errors name the table upper-cased: the name the dictionary holds.
    if (tableId == -1)
        Raise(dberr::kNoTable, QOR_HERE, Args(ToUpper(table)));
    // CheckedIndex gets an empty name because the missing-table case was already raised above with
    // the upper-cased name.
    const int32_t index = CheckedIndex(tableId, std::string());
    void* copy = record_.CopyOf(buffers_[index]);
    const int32_t length = static_cast<int32_t>(buffers_[index].size());
    const int32_t result = Binder().Call<E>(QOR_SITE, conn_, GetDbId(), tableId, length, &copy);
    SelectRowList(tableId, false);
    // On any failure the active list is emptied, keeping capacity for one record. With the
    // clear-on-fail option, a loading find also zeroes the buffer. Not found returns false; any
    // other code is raised.
    if (result != 0) {
        if (load && EntryAt(index).options.count(kOptionClearOnFail))
            ZeroRecord(index);
        EmptyRows(index, static_cast<size_t>(length));
        if (result == kNotFound)
            return false;
        Raise(result, QOR_HERE, Args(ToUpper(table)));
    }
    if (load) {
        // The found record becomes the only row and, as moving to it leaves
        // it, the record buffer.
        SetRowsAt(index, copy, length);
        std::memcpy(buffers_[index].data(), copy, static_cast<size_t>(length));
    } else {
        // Appending leaves the record buffer and the current row index untouched.
        AppendRowsAt(index, copy, length);
    }
    return true;
}

// The six wrappers choose the export by template argument; the hint forms pass the caller's hint
// on to GetTableId.
bool DbDesc::FindRec(const std::string& table, bool load) {
    return FindRecBy<Export::FindRec_20>(table, GetTableId(table), load);
}
bool DbDesc::FindRecNext(const std::string& table, bool load) {
    return FindRecBy<Export::FindRecNext_20>(table, GetTableId(table), load);
}
bool DbDesc::FindRecPrev(const std::string& table, bool load) {
    return FindRecBy<Export::FindRecPrev_20>(table, GetTableId(table), load);
}
bool DbDesc::FindRec(const std::string& table, TableIdHint& hint, bool load) {
    return FindRecBy<Export::FindRec_20>(table, GetTableId(table, hint), load);
}
bool DbDesc::FindRecNext(const std::string& table, TableIdHint& hint, bool load) {
    return FindRecBy<Export::FindRecNext_20>(table, GetTableId(table, hint), load);
}
bool DbDesc::FindRecPrev(const std::string& table, TableIdHint& hint, bool load) {
    return FindRecBy<Export::FindRecPrev_20>(table, GetTableId(table, hint), load);
}
// The ByKey forms define the key first, and it stays defined; the Append forms pass load = false.
bool DbDesc::FindRecByKey(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRec(table, true);
}
bool DbDesc::FindRecByKeyAppend(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRec(table, false);
}
bool DbDesc::FindRecNextByKey(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRecNext(table, true);
}
bool DbDesc::FindRecNextByKeyAppend(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRecNext(table, false);
}
bool DbDesc::FindRecPrevByKey(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRecPrev(table, true);
}
bool DbDesc::FindRecPrevByKeyAppend(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRecPrev(table, false);
}

void DbDesc::NewRec(const std::string& table) {
    NewRecAt(table, GetTableId(table));
}

void DbDesc::NewRec(const std::string& table, TableIdHint& hint) {
    NewRecAt(table, GetTableId(table, hint));
}

// Inserts the record buffer as a new record, then copies back the values the database filled in.
// Pending blobs are flushed first, under the upper-cased table name, and only when some are
// pending.
void DbDesc::NewRecAt(const std::string& table, int32_t id) {
    const int32_t tableId = TableIdOrRaise(id, table, QOR_SITE);
    const int32_t index = CheckedIndex(tableId, table);
    if (!pending_.empty())
        FlushFieldBlobs(ToUpper(table));
    void* copy = record_.CopyOf(buffers_[index]);
    const int32_t result = Binder().Call<Export::NewRec_20>(
        QOR_SITE, conn_, GetDbId(), tableId, static_cast<int32_t>(buffers_[index].size()), &copy);
    if (result != 0)
        Raise(result, QOR_HERE, Args(table));
    // The values the database filled in, into the buffer checked above.
    std::vector<char>& buffer = Buffer(index);
    std::memcpy(buffer.data(), copy, buffer.size());
}

// Runs a modify or delete export on the record buffer. Tables with the unique-key-around option
// have their unique key defined for the call and their previous key defined again afterwards. Not
// found is raised only when strict; otherwise it returns false.
template <Export E>
bool DbDesc::ChangeRec(const std::string& table, int32_t id, bool strict) {
    // The entry of the table's (upper-case) name; a table the dictionary no
    // longer has may still have one, and is then refused below.
    const DbTableEntry& entry = id == -1 ? Entry(table) : EntryAt(id - kFirstTableId);
    const bool aroundUniqueKey = entry.options.count(kOptionUniqueKeyAround) != 0;
    std::string previousKey;
    if (aroundUniqueKey) {
        // The previous key is read before SetUniqueKey replaces it.
        previousKey = GetKey(table);
        if (!SetUniqueKey(table))
            Raise(dberr::kNoUniqueKey, QOR_HERE, Args(table));
    }
    // Defines the remembered key again; a failure of that never hides the
    // error that ended the change.
    const auto restoreKey = [&](bool quiet) {
        if (!aroundUniqueKey)
            return;
        if (!quiet) {
            DefineKey(table, previousKey);
            return;
        }
        try {
            DefineKey(table, previousKey);
        } catch (const QorExceptBase&) {
        }
    };
    int32_t result;
    // Any exception from the lookup, the flush or the call restores the key quietly and rethrows
    // the original exception.
    try {
        const int32_t tableId = TableIdOrRaise(id, table, QOR_SITE);
        const int32_t index = CheckedIndex(tableId, table);
        FlushFieldBlobs(table);
        std::vector<char>& buffer = buffers_[index];
        void* copy = record_.CopyOf(buffer);
        result = Binder().Call<E>(QOR_SITE, conn_, GetDbId(), tableId,
                                  static_cast<int32_t>(buffer.size()), &copy);
        // Only a modify copies the library's record back; a delete leaves the buffer as it was.
        if (E == Export::ModRec_20 && result == 0)
            std::memcpy(buffer.data(), copy, buffer.size());
    } catch (...) {
        restoreKey(true);
        throw;
    }
    // Not found with strict off counts as no failure. The key is then restored non-quietly and
    // false is returned. With strict on, the key is restored quietly and kNotFound is raised.
    const bool failed = result != 0 && (result != kNotFound || strict);
    restoreKey(failed);
    if (failed)
        Raise(result, QOR_HERE, Args(table));
    return result == 0;
}

bool DbDesc::ModRec(const std::string& table, bool strict) {
    return ChangeRec<Export::ModRec_20>(table, GetTableId(table), strict);
}

bool DbDesc::DelRec(const std::string& table, bool strict) {
    return ChangeRec<Export::DelRec_20>(table, GetTableId(table), strict);
}

bool DbDesc::ModRec(const std::string& table, TableIdHint& hint, bool strict) {
    return ChangeRec<Export::ModRec_20>(table, GetTableId(table, hint), strict);
}

bool DbDesc::DelRec(const std::string& table, TableIdHint& hint, bool strict) {
    return ChangeRec<Export::DelRec_20>(table, GetTableId(table, hint), strict);
}

// An empty name sends -1 to the library. A non-empty name that is not found raises instead, so -1
// never stands for an unknown table.
void DbDesc::TruncateFile(const std::string& table) {
    const int32_t tableId = table.empty() ? -1 : GetTableId(ToUpper(table));
    if (tableId == -1 && !table.empty())
        Raise(dberr::kNoTable, QOR_HERE, Args(table));
    CheckResult(Binder().Call<Export::TruncateFile_12>(QOR_SITE, conn_, GetDbId(), tableId),
                QOR_HERE);
}

// Copies the library's current record into the record buffer through SetRecord, leaving the row
// lists untouched. With strict off, not found returns false.
bool DbDesc::ReadCurrentRec(const std::string& table, bool strict) {
    const int32_t tableId = TableIdOrRaise(table, QOR_SITE);
    const int32_t index = CheckedIndex(tableId, table);
    LibraryBlock block;
    const int32_t result = Binder().Call<Export::ReadCurrentRec_20>(
        QOR_HERE, conn_, GetDbId(), tableId, static_cast<int32_t>(Buffer(index).size()),
        block.Out());
    if (result == kNotFound && !strict)
        return false;
    if (result != 0)
        Raise(result, QOR_HERE, Args(table));
    if (block.Data())
        SetRecord(block.Data(), table);
    block.Release(QOR_HERE);
    return true;
}

// The library writes the next value of the named sequence into value; a failure is raised with the
// sequence name.
int32_t DbDesc::GetNextId(const std::string& sequence) {
    int32_t value = 0;
    CheckResult(Binder().Call<Export::GetNextId_12>(QOR_SITE, conn_, sequence.c_str(), &value),
                QOR_HERE, Args(sequence));
    return value;
}

// Both exports are required up front, so a library lacking either raises here. Not found counts as
// zero records.
int32_t DbDesc::GetCount(const std::string& table) {
    const int32_t tableId = TableIdOrRaise(table, QOR_SITE);
    auto* getCount = Binder().Require<Export::GetCount_16>(QOR_HERE);
    Binder().Require<Export::FreePtr_4>(QOR_HERE);
    int32_t count = 0;
    const int32_t result = getCount(conn_, GetDbId(), tableId, &count);
    if (result == kNotFound)
        return 0;
    CheckResult(result, QOR_HERE);
    return count;
}

// Mode 2 needs an explicit database id; otherwise -1 means the current database. The block's bytes
// are copied into out, and a null block or a non-positive length gives an empty out.
void DbDesc::FindData(int32_t first, int32_t second, QorBuf& out, uint8_t mode, int32_t dbId) {
    if (mode == 2 && dbId == -1)
        Raise(dberr::kNoField, QOR_HERE, Args("-1"));
    if (dbId == -1)
        dbId = GetDbId();
    LibraryBlock block;
    int32_t length = 0;
    CheckResult(Binder().Call<Export::FindData_28>(QOR_SITE, conn_, &length, block.Out(), second,
                                                   first, dbId, mode),
                QOR_HERE);
    out.Assign(block.Data(), block.Data() && length > 0 ? static_cast<uint32_t>(length) : 0);
    block.Release(QOR_HERE);
}

// Applies the same database-id rule as FindData; first is passed to the library by address.
void DbDesc::WriteData(int32_t first, int32_t second, int32_t third, uint8_t mode, int32_t dbId) {
    if (mode == 2 && dbId == -1)
        Raise(dberr::kNoField, QOR_HERE, Args("-1"));
    if (dbId == -1)
        dbId = GetDbId();
    CheckResult(
        Binder().Call<Export::WriteData_24>(QOR_SITE, conn_, second, &first, third, dbId, mode),
        QOR_HERE);
}

// DbDesc: row lists: choosing and filling them, list queries, position,
// changes, sorting, matching and summaries.
#include "GenModules/QorCliStl/DbDesc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <new>
#include <set>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescInternal.h"
#include "GenModules/QorCliStl/FieldText.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;
using namespace dbdesc_detail;

namespace {

// Writes 15 significant digits, and %g drops trailing zeros: 2.5 gives "2.5", 1e20 gives "1e+20".
std::string FormatDouble(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace

// ---- Row lists: choosing and filling -------------------------------------------------------

bool DbDesc::SelectRowList(int32_t tableId, bool secondary) {
    const int32_t index = tableId - kFirstTableId;
    if (index < 0 || static_cast<size_t>(index) >= primary_.size())
        return false;
    if (secondary)
        secondarySelection_.insert(index);
    else if (!secondarySelection_.empty())
        secondarySelection_.erase(index);
    return true;
}

void DbDesc::SelectRowListByName(const std::string& table, bool secondary) {
    SelectRowList(CheckedTableId(table, QOR_HERE), secondary);
}

// ClearRows runs after the selection, so it empties the list ActiveRows gives under the new
// selection.
void DbDesc::UseSecondaryRows(const std::string& table) {
    const int32_t id = CheckedTableId(table, QOR_HERE);
    SelectRowList(id, true);
    ClearRows(id - kFirstTableId);
}

void DbDesc::ClearRows(int32_t tableIndex) {
    EmptyRows(tableIndex, 0);
}

void DbDesc::EmptyRows(int32_t tableIndex, size_t keep) {
    EmptyRowList(ActiveRows(tableIndex), tableIndex, keep);
}

// Keeps the capacity when it lies between keep and twice keep, and releases it otherwise. With
// keep 100, a capacity of 150 stays and 500 is shrunk; with keep 0, any capacity is shrunk. The
// current index and the stored sort field are reset, since the list no longer holds sorted rows.
void DbDesc::EmptyRowList(RowList& rows, int32_t tableIndex, size_t keep) {
    rows.data.clear();
    if (rows.data.capacity() < keep || rows.data.capacity() > 2 * keep)
        rows.data.shrink_to_fit();
    rows.current = -1;
    const TableCache& cache = Tables();
    if (static_cast<size_t>(tableIndex) < cache.entries.size() && cache.entries[tableIndex])
        cache.entries[tableIndex]->sortField.clear();
}

bool DbDesc::ClearRowsByName(const std::string& table) {
    const int32_t id = GetTableId(table);
    if (id == -1)
        return false;
    ClearRows(id - kFirstTableId);
    return true;
}

// Passing the length as keep lets a list of similar size reuse its storage. The current index is 0
// even when no bytes were given.
void DbDesc::SetRowsAt(int32_t tableIndex, const void* data, int32_t length) {
    RowList& rows = ActiveRows(tableIndex);
    EmptyRowList(rows, tableIndex, length > 0 ? static_cast<size_t>(length) : 0);
    if (length > 0)
        rows.data.assign(static_cast<const char*>(data), static_cast<const char*>(data) + length);
    rows.current = 0;
}

// Appending keeps the current index and the stored sort field.
void DbDesc::AppendRowsAt(int32_t tableIndex, const void* data, int32_t length) {
    RowList& rows = ActiveRows(tableIndex);
    if (length > 0)
        rows.data.insert(rows.data.end(), static_cast<const char*>(data),
                         static_cast<const char*>(data) + length);
}

void DbDesc::SetRows(const std::string& table, const void* data, int32_t length) {
    SetRowsAt(TableIdOrRaise(table, QOR_SITE) - kFirstTableId, data, length);
}

void DbDesc::AppendRows(const std::string& table, const void* data, int32_t length) {
    AppendRowsAt(TableIdOrRaise(table, QOR_SITE) - kFirstTableId, data, length);
}

void DbDesc::AppendCurrentRecord(const std::string& table) {
    const int32_t index = TableIdOrRaise(table, QOR_SITE) - kFirstTableId;
    const std::vector<char> record = Buffer(index);
    AppendRowsAt(index, record.data(), static_cast<int32_t>(record.size()));
}

// Builds one zeroed row per value, with only the named field set. For example, 3 values with
// 40-byte records give a 120-byte block. The field is checked before the empty test, so an unknown
// field raises even with no values.
bool DbDesc::AppendRowsForValues(const std::string& table, const std::string& field,
                                 const StrVector& values) {
    const int32_t pos = GetFieldOffset(table, field);
    const int32_t fieldId = CheckedFieldId(table, field, QOR_HERE);
    if (values.empty())
        return false;
    const int32_t index = TableIdOrRaise(table, QOR_SITE) - kFirstTableId;
    const size_t length = Buffer(index).size();
    std::vector<char> block(length * values.size(), 0);
    for (size_t k = 0; k < values.size(); ++k)
        TextToField(block.data() + k * length + pos, values[k], fieldId);
    AppendRowsAt(index, block.data(), static_cast<int32_t>(block.size()));
    return true;
}

// The row count comes from the first list in map order. A shorter list leaves its field zero in
// the later rows; a longer list's extra values are ignored. Fields are checked before anything is
// built.
bool DbDesc::AppendRowsFromMap(const std::string& table,
                               const QoMap<std::string, StrVector>& values) {
    if (values.empty())
        return false;
    // Filled in map order, so fields[f] lines up with the f-th entry of the second loop.
    std::vector<std::pair<int32_t, int32_t>> fields;  // (field id, position)
    for (const auto& [field, list] : values)
        fields.emplace_back(CheckedFieldId(table, field, QOR_HERE), GetFieldOffset(table, field));
    const size_t rowCount = values.begin()->second.size();
    if (rowCount == 0)
        return false;
    const int32_t index = TableIdOrRaise(table, QOR_SITE) - kFirstTableId;
    const size_t length = Buffer(index).size();
    std::vector<char> block(length * rowCount, 0);
    size_t f = 0;
    for (const auto& [field, list] : values) {
        const size_t n = std::min(rowCount, list.size());
        for (size_t r = 0; r < n; ++r)
            TextToField(block.data() + r * length + fields[f].second, list[r], fields[f].first);
        ++f;
    }
    AppendRowsAt(index, block.data(), static_cast<int32_t>(block.size()));
    return true;
}

// ---- Row lists: queries ----------------------------------------------------------------

bool DbDesc::HasFindListOr() {
    return Binder().Get<Export::FindListOr_28>() != nullptr;
}

// Shared end of the list queries; it stores the result in the primary selection. Not found empties
// the list and the buffer only when replacing. Any other code empties both and raises. On success
// the rows replace or extend the list, and only a replace moves to a row and loads it.
bool DbDesc::FinishListQuery(int32_t tableId, const std::string& table, const std::string& key,
                             int32_t result, LibraryBlock& block, int32_t length, int32_t move,
                             bool replace, CallSite where) {
    SelectRowList(tableId, false);
    const int32_t index = tableId - kFirstTableId;
    if (result == kNotFound) {
        if (replace) {
            ClearRows(index);
            ZeroRecord(index);
        }
        return false;
    }
    if (result != 0) {
        ClearRows(index);
        ZeroRecord(index);
        Raise(result, where.Location(), Args(table, key));
    }
    // A null block or negative length stores no rows rather than reading from the block.
    if (!block.Data() || length < 0)
        length = 0;
    if (replace)
        SetRowsAt(index, block.Data(), length);
    else
        AppendRowsAt(index, block.Data(), length);
    // The block is released after its bytes were copied into the list.
    block.Release(where);
    if (replace)
        MoveRowAt(index, move, table);
    return true;
}

// The find export, FreePtr and GetAllRec are all required first, so a missing one raises before
// any work. Key id -1 fetches every record. Otherwise the search values are the record buffer or,
// for the Or variant, the rows of the active list.
template <Export E>
bool DbDesc::FindKeyList(const std::string& table, int32_t id, const std::string& key, int32_t move,
                         bool replace) {
    const FunctionLoader& binder = Binder();
    auto* find = binder.Require<E>(QOR_SITE);
    binder.Require<Export::FreePtr_4>(QOR_SITE);
    auto* getAllRec = binder.Require<Export::GetAllRec_20>(QOR_SITE);
    const int32_t tableId = TableIdOrRaise(id, table, QOR_SITE);
    const int32_t index = CheckedIndex(tableId, table);
    const int32_t keyId = KeyIdAt(index, table, key, QOR_SITE);
    LibraryBlock block;
    int32_t length = static_cast<int32_t>(Buffer(index).size());
    int32_t result;
    if (keyId == -1) {
        result = getAllRec(conn_, GetDbId(), tableId, &length, block.Out());
    } else if constexpr (E == Export::FindListOr_28) {
        // One key value per row of the active list.
        RowList& values = ActiveRows(index);
        // The whole list is sent: 3 rows of 40 bytes give length 120.
        length = values.ByteLength();
        void* data = values.data.empty() ? nullptr : values.data.data();
        result = find(conn_, &length, &data, block.Out(), GetDbId(), tableId, keyId);
    } else {
        // The search values in the block kept for the calls that hand a
        // record to the library: it only reads them.
        void* search = record_.CopyOf(buffers_[index]);
        result = find(conn_, &length, &search, block.Out(), GetDbId(), tableId, keyId);
    }
    return FinishListQuery(tableId, table, key, result, block, length, move, replace, QOR_SITE);
}

bool DbDesc::FindList(const std::string& table, const std::string& key, int32_t move,
                      bool replace) {
    return FindKeyList<Export::FindList_28>(table, GetTableId(table), key, move, replace);
}

bool DbDesc::FindListOr(const std::string& table, const std::string& key, int32_t move,
                        bool replace) {
    return FindKeyList<Export::FindListOr_28>(table, GetTableId(table), key, move, replace);
}

bool DbDesc::FindList(const std::string& table, TableIdHint& hint, const std::string& key,
                      int32_t move, bool replace) {
    return FindKeyList<Export::FindList_28>(table, GetTableId(table, hint), key, move, replace);
}

bool DbDesc::FindListOr(const std::string& table, TableIdHint& hint, const std::string& key,
                        int32_t move, bool replace) {
    return FindKeyList<Export::FindListOr_28>(table, GetTableId(table, hint), key, move, replace);
}

// The key here is looked up as a plain field, not through KeyIdAt. The active list is emptied
// before the search.
template <Export E>
bool DbDesc::FindRange(const std::string& table, const std::string& key, int32_t move,
                       bool replace) {
    auto* find = Binder().Require<E>(QOR_HERE);
    const int32_t tableId = TableIdOrRaise(table, QOR_SITE);
    const int32_t keyId = GetFieldId(table, key);
    if (keyId == -1)
        Raise(dberr::kNoField, QOR_HERE, Args(table, key));
    const int32_t index = CheckedIndex(tableId, table);
    ClearRows(index);
    LibraryBlock block;
    int32_t length = static_cast<int32_t>(Buffer(index).size());
    int32_t result;
    {
        // The malloc'd copy of the record buffer lives only in this inner scope, so it ends before
        // the result is stored.
        RecordCopy search;
        GetRecordCopy(search.Ref(), table);
        result = find(conn_, &length, search.Address(), block.Out(), GetDbId(), tableId, keyId);
    }
    return FinishListQuery(tableId, table, key, result, block, length, move, replace, QOR_SITE);
}

bool DbDesc::FindGreater(const std::string& table, const std::string& key, int32_t move,
                         bool replace) {
    return FindRange<Export::FindGreater_28>(table, key, move, replace);
}

bool DbDesc::FindLess(const std::string& table, const std::string& key, int32_t move,
                      bool replace) {
    return FindRange<Export::FindLess_28>(table, key, move, replace);
}

// Fetches every record and loads each one into the record buffer. It keeps those whose field
// differs from the value the buffer held on entry. Without replace, the buffer is left holding the
// last record fetched.
bool DbDesc::FindBetween(const std::string& table, const std::string& field, int32_t move,
                         bool replace) {
    RecFld value(this, table, field);
    const int32_t tableId = TableIdOrRaise(table, QOR_SITE);
    const int32_t index = CheckedIndex(tableId, table);
    auto* getAllRec = Binder().Require<Export::GetAllRec_20>(QOR_HERE);
    LibraryBlock block;
    const int32_t recordLength = static_cast<int32_t>(Buffer(index).size());
    int32_t length = recordLength;
    const int32_t result = getAllRec(conn_, GetDbId(), tableId, &length, block.Out());
    SelectRowList(tableId, false);
    if (result == kNotFound) {
        if (replace) {
            ClearRows(index);
            ZeroRecord(index);
        }
        return false;
    }
    if (result != 0) {
        ClearRows(index);
        ZeroRecord(index);
        Raise(result, QOR_HERE, Args(table, field));
    }
    // The value the caller left in the record buffer.
    const std::string compared = value.GetString();
    std::vector<char> kept;
    // 200 returned bytes with 40-byte records give 5 records; a null block gives none.
    const int32_t count = block.Data() && recordLength > 0 ? length / recordLength : 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* record = block.Data() + static_cast<size_t>(i) * recordLength;
        SetRecord(record, table);
        if (value != compared)
            kept.insert(kept.end(), record, record + recordLength);
    }
    const int32_t keptLength = static_cast<int32_t>(kept.size());
    block.Release(QOR_HERE);
    if (replace) {
        SetRowsAt(index, kept.data(), keptLength);
        MoveRowAt(index, move, table);
    } else {
        AppendRowsAt(index, kept.data(), keptLength);
    }
    return true;
}

// The bounds are the first two rows of the active list, each a whole record passed to the library.
bool DbDesc::FindBetweenIds(const std::string& table, const std::string& key, int32_t move,
                            bool replace) {
    const FunctionLoader& binder = Binder();
    auto* findBetween = binder.Require<Export::FindBetween_32>(QOR_HERE);
    binder.Require<Export::FreePtr_4>(QOR_HERE);
    const int32_t tableId = TableIdOrRaise(table, QOR_SITE);
    const int32_t keyId = GetFieldId(table, key);
    if (keyId == -1)
        Raise(dberr::kNoField, QOR_HERE, Args(table, key));
    const int32_t index = CheckedIndex(tableId, table);
    const RowList& bounds = ActiveRows(index);
    // With 40-byte records, an 80-byte list passes; a 40-byte list or a zero record length raises.
    if (bounds.ByteLength() < 2 * bounds.recordLength || bounds.recordLength == 0)
        Raise(dberr::kMissingFieldValue, QOR_HERE, Args(table, key));
    LibraryBlock block;
    int32_t length = bounds.recordLength;
    const int32_t result = findBetween(conn_, GetDbId(), tableId, bounds.Row(0), bounds.Row(1),
                                       block.Out(), keyId, &length);
    return FinishListQuery(tableId, table, key, result, block, length, move, replace, QOR_SITE);
}

// ---- Row lists: position ------------------------------------------------------------------

bool DbDesc::MoveRow(int32_t move, const std::string& table) {
    return MoveRowAt(CheckedIndex(TableIdOrRaise(table, QOR_SITE), table), move, table);
}

bool DbDesc::MoveRow(int32_t move, const std::string& table, TableIdHint& hint) {
    const int32_t tableId = TableIdOrRaise(GetTableId(table, hint), table, QOR_SITE);
    return MoveRowAt(CheckedIndex(tableId, table), move, table);
}

// Moves the current index and loads that row into the record buffer. A failed move clears the
// buffer and leaves the index unchanged. kBeforeFirst sets -1 and returns true with a cleared
// buffer; an unknown move zeroes the buffer and raises.
bool DbDesc::MoveRowAt(int32_t index, int32_t move, const std::string& table) {
    RowList& rows = ActiveRows(index);
    // The record buffer is cleared unless a whole row is loaded into it.
    const auto cleared = [&](bool result) {
        ZeroRecord(index);
        return result;
    };
    if (rows.ByteLength() == 0)
        return cleared(false);
    const int32_t count = rows.RowCount();
    switch (move) {
        case kFirst:
            rows.current = 0;
            break;
        case kPrevious:
            if (rows.current < 1)
                return cleared(false);
            --rows.current;
            break;
        case kNext:
            if (rows.current >= count - 1)
                return cleared(false);
            ++rows.current;
            break;
        case kLast:
            rows.current = count - 1;
            break;
        case kBeforeFirst:
            rows.current = -1;
            return cleared(true);
        default:
            ZeroRecord(index);
            Raise(dberr::kBadDirection, QOR_HERE, Args(table));
    }
    // Also catches an index already outside the list, such as kFirst or kLast after it was changed
    // elsewhere.
    if (rows.current < 0 || rows.current >= count)
        return cleared(false);
    LoadRow(index, rows.current);
    return true;
}

bool DbDesc::NextRow(const std::string& table) {
    return NextRowAt(table, GetTableId(table));
}

bool DbDesc::NextRow(const std::string& table, TableIdHint& hint) {
    return NextRowAt(table, GetTableId(table, hint));
}

// Uses RowsAt rather than ActiveRows, and caps the index at the row count. With 3 rows and current
// 2, the index becomes 3 and false is returned; calling again keeps it at 3.
bool DbDesc::NextRowAt(const std::string& table, int32_t tableId) {
    const int32_t index = CheckedIndex(TableIdOrRaise(tableId, table, QOR_SITE), table);
    RowList& rows = RowsAt(index);
    const int32_t count = rows.RowCount();
    rows.current = std::min(rows.current + 1, count);
    if (rows.current >= count) {
        ZeroRecord(index);
        return false;
    }
    LoadRow(index, rows.current);
    return true;
}

int32_t DbDesc::GetRowIndex(const std::string& table) const {
    TableIdHint hint;
    return GetRowIndex(table, hint);
}

int32_t DbDesc::GetRowIndex(const std::string& table, TableIdHint& hint) const {
    const int32_t tableId = TableIdOrRaise(GetTableId(table, hint), table, QOR_SITE);
    return ActiveRows(CheckedIndex(tableId, table)).current;
}

bool DbDesc::SetRowIndex(const std::string& table, int32_t rowIndex) {
    TableIdHint hint;
    return SetRowIndex(table, hint, rowIndex);
}

// -1 places the list before its first row and zeroes the buffer; an index at or past the row count
// returns false without change.
bool DbDesc::SetRowIndex(const std::string& table, TableIdHint& hint, int32_t rowIndex) {
    if (rowIndex < -1)
        return false;
    const int32_t tableId = TableIdOrRaise(GetTableId(table, hint), table, QOR_SITE);
    const int32_t index = CheckedIndex(tableId, table);
    RowList& rows = ActiveRows(index);
    if (rowIndex >= rows.RowCount())
        return false;
    rows.current = rowIndex;
    if (rowIndex == -1)
        ZeroRecord(index);
    else
        LoadRow(index, rowIndex);
    return true;
}

int32_t DbDesc::GetRowCount(const std::string& table) const {
    TableIdHint hint;
    return GetRowCount(table, hint);
}

int32_t DbDesc::GetRowCount(const std::string& table, TableIdHint& hint) const {
    const int32_t tableId = TableIdOrRaise(GetTableId(table, hint), table, QOR_SITE);
    return ActiveRows(CheckedIndex(tableId, table)).RowCount();
}

// ---- Row lists: changes, sorting, searching, summaries ---------------------------------------

bool DbDesc::SaveRow(const std::string& table, bool strict) {
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_SITE), table);
    RowList& rows = ActiveRows(index);
    if (rows.current < 0 || rows.current >= rows.RowCount()) {
        if (strict)
            Raise(kNotFound, QOR_HERE, Args(table));
        return false;
    }
    const std::vector<char>& buffer = Buffer(index);
    std::memcpy(rows.Row(rows.current), buffer.data(), buffer.size());
    return true;
}

// Removes one row and keeps the index on the same record where possible. With 5 rows and current
// 2, dropping row 0 moves current to 1; dropping row 2 keeps index 2, now the next record, which
// is loaded. With current 4, dropping row 4 gives 3, which is loaded. An emptied list zeroes the
// buffer and keeps -1, or sets 0.
void DbDesc::DropRowAt(int32_t tableIndex, int32_t dropped) {
    RowList& rows = ActiveRows(tableIndex);
    const auto first = rows.data.begin() + static_cast<ptrdiff_t>(dropped) * rows.recordLength;
    rows.data.erase(first, first + rows.recordLength);
    const int32_t count = rows.RowCount();
    if (count == 0) {
        ZeroRecord(tableIndex);
        rows.current = std::min(rows.current, 0);
        return;
    }
    if (rows.current == count) {
        // The current row was the last one (dropped, or moved up into the last
        // place): the new last row is loaded, and the index names it.
        rows.current = count - 1;
        LoadRow(tableIndex, rows.current);
    } else if (rows.current > count) {
        // An index already past the end stays just past the new end.
        rows.current = count;
    } else if (rows.current == dropped) {
        LoadRow(tableIndex, rows.current);
    } else if (rows.current > dropped) {
        --rows.current;
    }
}

bool DbDesc::DropRow(const std::string& table, int32_t rowIndex) {
    if (rowIndex < 0)
        return false;
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_SITE), table);
    const RowList& rows = ActiveRows(index);
    if (rows.ByteLength() == 0 || rowIndex >= rows.RowCount())
        return false;
    DropRowAt(index, rowIndex);
    return true;
}

// Without a current row, GetRowIndex gives -1, and DropRow then returns false.
bool DbDesc::DropCurrentRow(const std::string& table) {
    return DropRow(table, GetRowIndex(table));
}

namespace {

// A row's place in the sort: its sort number and its position in the list.
using SortKey = std::pair<double, int32_t>;

// Sorts the keys by number, equal numbers keeping their order. Short lists
// (the common case: a few rows fetched for one owner) by insertion in place.
void StableSortKeys(SortKey* first, SortKey* last) {
    // Insertion moves a key only past strictly greater keys, so equal numbers keep their order, as
    // stable_sort does for longer lists.
    constexpr ptrdiff_t kShort = 16;
    if (last - first > kShort) {
        std::stable_sort(first, last,
                         [](const SortKey& a, const SortKey& b) { return a.first < b.first; });
        return;
    }
    for (SortKey* i = first + 1; i < last; ++i) {
        const SortKey key = *i;
        SortKey* at = i;
        for (; at > first && key.first < (at - 1)->first; --at)
            *at = *(at - 1);
        *at = key;
    }
}

// Puts the rows in the order given (order[k]: the row that goes to place k),
// moving each row once along the cycles of the order; `memory` lends the
// room for one row.
void PermuteRows(RowList& rows, const std::pmr::vector<int32_t>& order,
                 std::pmr::memory_resource* memory) {
    const size_t length = static_cast<size_t>(rows.recordLength);
    std::pmr::vector<char> held(length, '\0', memory);
    // Marks the places already written, so each cycle is walked only once.
    std::pmr::vector<bool> placed(order.size(), false, memory);
    for (size_t start = 0; start < order.size(); ++start) {
        if (placed[start] || order[start] == static_cast<int32_t>(start))
            continue;
        std::memcpy(held.data(), rows.Row(static_cast<int32_t>(start)), length);
        size_t at = start;
        while (static_cast<size_t>(order[at]) != start) {
            std::memcpy(rows.Row(static_cast<int32_t>(at)), rows.Row(order[at]), length);
            placed[at] = true;
            at = static_cast<size_t>(order[at]);
        }
        std::memcpy(rows.Row(static_cast<int32_t>(at)), held.data(), length);
        placed[at] = true;
    }
}

}  // namespace

// The field's place is its dictionary offset minus the record's data offset, and all 8 bytes must
// lie inside the row. Keys are rounded to 15 digits. Any infinity returns false with keys partly
// filled, which the caller clears.
bool DbDesc::DoubleSortKeys(int32_t index, int32_t fieldId,
                            std::pmr::vector<std::pair<double, int32_t>>& keys) {
    // An "F" field read straight from each row, as a bound field reads it
    // from the record buffer; anything else (an infinity, which the text
    // rule reads) is left to the field.
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    if (entry.type != 'F')
        return false;
    const DbdRecordEntry record = dict_->GetRecordEntryAt(entry.record);
    const int32_t pos = entry.offset - record.dataOffset;
    const RowList& rows = ActiveRows(index);
    if (pos < 0 || pos + 8 > rows.recordLength)
        return false;
    const int32_t count = rows.RowCount();
    keys.clear();
    for (int32_t i = 0; i < count; ++i) {
        double value;
        std::memcpy(&value, rows.Row(i) + pos, sizeof value);
        if (std::isinf(value))
            return false;
        keys.emplace_back(fieldtext::RoundTo15Digits(value), i);
    }
    return true;
}

void DbDesc::SortRows(const std::string& table, const std::string& field, bool descending) {
    SortRowsAt(table, GetTableId(table), field, descending);
}

void DbDesc::SortRows(const std::string& table, TableIdHint& hint, const std::string& field,
                      bool descending) {
    SortRowsAt(table, GetTableId(table, hint), field, descending);
}

// An empty field name uses the table's stored sort field. Rows are ordered by a number per row
// where the field gives one, and by RecFld comparison of texts otherwise. The rows are then
// permuted in place, and the current row is loaded again.
void DbDesc::SortRowsAt(const std::string& table, int32_t id, const std::string& field,
                        bool descending) {
    // A name in ASCII capitals (as a table's field gives it) is its own upper case.
    const std::string& given = field.empty() ? Entry(table).sortField : field;
    std::string upper;
    // A byte with its high bit set counts as not capital, so such names always go through ToUpper.
    const bool capitals = std::none_of(given.begin(), given.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c & 0x80) != 0;
    });
    const std::string& name = capitals ? given : (upper = ToUpper(given));
    const int32_t tableId = TableIdOrRaise(id, table, QOR_SITE);
    const int32_t fieldId = FieldIdAt(tableId - kFirstTableId, table, name);
    if (fieldId == -1)
        Raise(dberr::kNoField, QOR_HERE, Args(table, name));
    const int32_t index = CheckedIndex(tableId, table);
    RowList& rows = ActiveRows(index);
    const int32_t count = rows.RowCount();
    if (count > 0) {
        // The few rows a list usually holds are sorted without the heap.
        char room[2048];
        // Once the 2048 bytes are used up, further allocations come from the default memory
        // resource. On common platforms each row takes 16 bytes of keys and 4 of order.
        std::pmr::monotonic_buffer_resource memory(room, sizeof room);
        // The rows in sorted order, as positions in the list.
        std::pmr::vector<int32_t> order(&memory);
        order.reserve(static_cast<size_t>(count));
        // Each row's number once, read as the comparisons read it; a stable
        // sort keeps equal numbers in row order.
        std::pmr::vector<SortKey> keys(&memory);
        keys.reserve(static_cast<size_t>(count));
        // The fallback loads each row into the record buffer in turn, so the buffer is reloaded
        // after the permutation.
        bool numbers = DoubleSortKeys(index, fieldId, keys);
        if (!numbers) {
            RecFld number(this, table, name);
            numbers = number.ComparesAsNumber();
            keys.clear();
            for (int32_t i = 0; numbers && i < count; ++i) {
                LoadRow(index, i);
                keys.emplace_back(number.OrderNumber(), i);
            }
        }
        if (numbers) {
            StableSortKeys(keys.data(), keys.data() + keys.size());
            for (const SortKey& key : keys)
                order.push_back(key.second);
        } else {
            const DbdFieldEntry entry = GetFieldEntry(fieldId);
            // Group and compound fields give an empty text for every row, so their rows all
            // compare equal.
            const int32_t pos =
                entry.type == 'g' || entry.type == 'k' ? -1 : FieldSpan(entry).first;
            RecFld key(this, table, name, true);
            std::multiset<RowSortEntry> sorted;
            for (int32_t i = 0; i < count; ++i) {
                std::string text;
                if (pos >= 0)
                    FieldToText(rows.Row(i) + pos, text, fieldId);
                key.SetString(text);
                sorted.insert(RowSortEntry(key, rows.Row(i)));
            }
            for (const RowSortEntry& e : sorted)
                order.push_back(static_cast<int32_t>((e.row - rows.Row(0)) / rows.recordLength));
        }
        // Descending takes the ascending order backwards: equal values come
        // in reverse row order.
        if (descending)
            std::reverse(order.begin(), order.end());
        PermuteRows(rows, order, &memory);
        // The current index now names whichever row moved into that place, not necessarily the
        // same record.
        if (rows.current >= 0 && rows.current < count)
            LoadRow(index, rows.current);
        else
            ZeroRecord(index);
    }
    // The sort field is remembered even when the list is empty; EmptyRowList clears it again.
    EntryAt(index).sortField = name;
}

std::string DbDesc::GetSortField(const std::string& table) const {
    auto entry = entries_.find(ToUpper(table));
    if (entry == entries_.end())
        Raise(dberr::kNoTable, QOR_HERE, Args(table));
    return entry->second.sortField;
}

// Takes pairs of field and text, ignoring a trailing odd item, and returns the first row from
// start where every field equals its text. Each row is loaded into the buffer to compare it, and
// the current row is reloaded afterwards. With no current row, the buffer stays zeroed. With no
// pairs, row start matches.
int32_t DbDesc::FindMatch(const std::string& table, const StrVector& pairs, int32_t start) {
    if (start < 0)
        return -1;
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_SITE), table);
    ZeroRecord(index);
    RowList& rows = ActiveRows(index);
    const int32_t count = rows.RowCount();
    if (rows.ByteLength() == 0 || start >= count)
        return -1;
    std::vector<std::pair<RecFld, std::string>> conditions;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        conditions.emplace_back(RecFld(this, table, pairs[i]), pairs[i + 1]);
    int32_t found = -1;
    for (int32_t row = start; row < count && found == -1; ++row) {
        LoadRow(index, row);
        const bool match = std::all_of(conditions.begin(), conditions.end(),
                                       [](const auto& c) { return c.first == c.second; });
        if (match)
            found = row;
    }
    if (rows.current >= 0 && rows.current < count)
        LoadRow(index, rows.current);
    return found;
}

int32_t DbDesc::FindMatchField(const std::string& table, const std::string& field,
                               const std::string& value, int32_t start) {
    StrVector pair(field);
    pair << value;
    return FindMatch(table, pair, start);
}

bool DbDesc::GoToMatchField(const std::string& table, const std::string& field,
                            const std::string& value, int32_t start) {
    const int32_t row = FindMatchField(table, field, value, start);
    return row != -1 && SetRowIndex(table, row);
}

bool DbDesc::GoToMatch(const std::string& table, const StrVector& pairs, int32_t start) {
    const int32_t row = FindMatch(table, pairs, start);
    return row != -1 && SetRowIndex(table, row);
}

int32_t DbDesc::DropMatchField(const std::string& table, const std::string& field,
                               const std::string& value, int32_t start) {
    const int32_t row = FindMatchField(table, field, value, start);
    if (row != -1)
        DropRow(table, row);
    return row;
}

// Each search resumes at the dropped row's index, because dropping moves the following rows up.
// With matches at 2 and 3, row 2 is dropped, the old row 3 becomes row 2, and it is found next.
void DbDesc::DropAllMatchField(const std::string& table, const std::string& field,
                               const std::string& value, int32_t start) {
    for (int32_t row = FindMatchField(table, field, value, start); row != -1;
         row = FindMatchField(table, field, value, row))
        DropRow(table, row);
}

// "*" is accepted only for a count, which returns before the field is read. The other kinds must
// lie between kSum and kMinimum. Sum and average use GetDouble and 15 significant digits, so
// values 1, 2 and 4 average to "2.33333333333333". Maximum and minimum keep the field's own text,
// and an empty list gives the field's text for 0.
std::string DbDesc::Aggregate(const std::string& table, const std::string& field, int32_t kind) {
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_SITE), table);
    const int32_t fieldId = GetFieldId(table, field);
    if (fieldId == -1 && !(kind == kCount && field == "*"))
        Raise(dberr::kNoField, QOR_HERE, Args(table, field));
    const RowList& rows = ActiveRows(index);
    const int32_t count = rows.RowCount();
    if (kind == kCount)
        return std::to_string(count);
    if (kind < kSum || kind > kMinimum)
        Raise(dberr::kNoSummableField, QOR_HERE, Args(table));
    RecFld kept(this, table, field, true);
    RecFld current(this, table, field, true);
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    const int32_t pos = entry.type == 'g' || entry.type == 'k' ? 0 : FieldSpan(entry).first;
    if (kind == kSum || kind == kAverage) {
        double sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            current.Assign(rows.Row(i) + pos);
            sum += current.GetDouble();
        }
        // An empty list gives "0" for both sum and average, avoiding a division by zero.
        if (count == 0)
            return "0";
        return FormatDouble(kind == kSum ? sum : sum / count);
    }
    if (count == 0) {
        kept.SetInt(0);
        return kept.GetString();
    }
    // Maximum and minimum start from the first row.
    kept.Assign(rows.Row(0) + pos);
    for (int32_t i = 1; i < count; ++i) {
        current.Assign(rows.Row(i) + pos);
        if (kind == kMaximum ? kept < current : kept > current)
            kept = current;
    }
    return kept.GetString();
}

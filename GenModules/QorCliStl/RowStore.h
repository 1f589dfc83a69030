// RowStore: the in-memory rows of a stored table (RecStoreTab). Each row
// (StoredRow) is a copy of one record image of the store's record length,
// with an id the store gives it and a group key its owner chooses (the id of
// the parent table's row it belongs to, or -1). Rows are kept in the order
// they were added (the flat list) and, at the same time, filed by group key
// (RowGroup), each group keeping the order in which its rows were filed.
//
// Rows never move in memory while they are in the store: groups and callers
// hold plain pointers to them, valid until the row is removed or the store is
// cleared or assigned. Callers may reorder the flat list and a group's list
// (sorting), never add to or remove from them except through the store.
//
// Ids are unique within a store: Add draws them from the next-id counter,
// AddCopy and Assign keep the source's ids (and Assign its counter), so a
// copy taken as a snapshot and restored later gives the same ids back.
// Lookups by id scan the flat list. Value semantics; knows nothing of fields
// or databases. Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct StoredRow {
    int32_t id = 0;
    int32_t groupKey = -1;
    char* data = nullptr;  // the store's record length of bytes, allocated with the row

    // Frees a row made by a store (row and data are one block).
    struct Free {
        void operator()(StoredRow* row) const;
    };
};
using StoredRowPtr = std::unique_ptr<StoredRow, StoredRow::Free>;

// References to rows of a store, in a list's order.
using RowRefs = std::vector<StoredRow*>;

struct RowGroup {
    RowRefs rows;
    std::string sortField;  // the field the group was last sorted by; "" when none

    // Position of the row with that id in the group; -1 when absent.
    int32_t IndexOf(int32_t id) const;
};

class RowStore {
  public:
    RowStore() = default;
    explicit RowStore(int32_t recordLength) : recordLength_(recordLength) {}
    RowStore(const RowStore& other) { Assign(other); }
    RowStore& operator=(const RowStore& other) {
        Assign(other);
        return *this;
    }
    ~RowStore() { Clear(); }

    void SetRecordLength(int32_t length) { recordLength_ = length; }
    int32_t GetRecordLength() const { return recordLength_; }
    int32_t GetNextId() const { return nextId_; }

    // A new row with the next id, the group key and a copy of the record
    // length of bytes of `image`. An allocation failure leaves the store as it was.
    StoredRow& Add(int32_t groupKey, const void* image);
    // A new row with the id, group key and data of `row`; the counter stays.
    StoredRow& AddCopy(const StoredRow& row);
    // Files a row the store takes over: at the end of the flat list and of
    // its group's list (the group is made when missing).
    StoredRow& Link(StoredRowPtr row);
    // Overwrites the data of the row with that id; false when there is none.
    bool Update(int32_t id, const void* image);
    // Removes the row with that id from the flat list only and hands it over;
    // it stays in its group's list until Unlink. Null when absent.
    StoredRowPtr Take(int32_t id);
    // Removes the row from its group's list; the group stays, also when empty.
    void Unlink(const StoredRow& row);
    // Take, Unlink and free; nothing for an id that is absent.
    void Remove(int32_t id);
    // Removes and frees every row filed under the key and drops the group.
    void ClearGroups(int32_t groupKey);
    // Position of the row in the group's list; -1 when the group or the row is absent.
    int32_t GroupIndexOf(int32_t groupKey, int32_t id) const;
    // Frees every row and group; the counter restarts at 0, the record length stays.
    void Clear();
    // A copy of `other`: its record length, every row (ids kept) in its flat
    // order, its non-empty groups in their order with their sort fields, and
    // its counter.
    void Assign(const RowStore& other);
    // Assign, keeping also the groups that are empty in `other` (with their
    // sort fields): a copy of the store exactly as it is.
    void AssignAll(const RowStore& other);
    // Exchanges the whole content (rows, groups, counter, record length) with `other`.
    void Swap(RowStore& other) noexcept;
    // The rows filed under the key become copies of those `other` files
    // under it (ids kept, in that group's order, with its sort field), at
    // the end of the flat list; none when `other` has no such group. The
    // counter moves past every id copied.
    void ReplaceGroup(const RowStore& other, int32_t groupKey);

    // The flat list (insertion order, or the order a sort left).
    RowRefs& Rows() { return rows_; }
    const RowRefs& Rows() const { return rows_; }
    int32_t GetRowCount() const { return static_cast<int32_t>(rows_.size()); }
    // The first row with that id in the flat list; null when absent.
    StoredRow* Find(int32_t id) const;
    // The group of a key; null when no row was ever filed under it.
    RowGroup* FindGroup(int32_t groupKey);
    const RowGroup* FindGroup(int32_t groupKey) const;
    std::map<int32_t, RowGroup>& Groups() { return groups_; }
    const std::map<int32_t, RowGroup>& Groups() const { return groups_; }

  private:
    StoredRowPtr NewRow(int32_t id, int32_t groupKey, const void* image) const;
    RowGroup& GroupFor(int32_t groupKey);

    RowRefs rows_;  // owned
    std::map<int32_t, RowGroup> groups_;
    // The group last filed into or looked up: rows come, and walks ask,
    // group by group.
    mutable RowGroup* lastGroup_ = nullptr;
    mutable int32_t lastGroupKey_ = 0;
    int32_t recordLength_ = 0;
    int32_t nextId_ = 0;
};

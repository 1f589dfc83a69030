/*
 * Keeps stored rows in one flat list in insertion order, and beside it a list per group key of the
 * same raw row pointers; the flat list is the one whose entries Clear and ClearGroups free. Each
 * row lives in a single allocation with its data directly behind it and is released through
 * StoredRow::Free. A cached pointer to the last group used speeds repeated lookups and is reset
 * whenever that group leaves the map. Add gives out ascending ids from nextId_, while copies keep
 * their source ids.
 */
#include "GenModules/QorCliStl/RowStore.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

namespace {

// Room for one more element, growing geometrically, so that the push that
// follows cannot throw.
template <class T>
void MakeRoom(std::vector<T>& list) {
    // The first growth reserves 8, and each later one doubles the capacity: 8, then 16, then 32.
    if (list.size() == list.capacity())
        list.reserve(std::max<size_t>(8, list.capacity() * 2));
}

}  // namespace

void StoredRow::Free::operator()(StoredRow* row) const {
    row->~StoredRow();
    ::operator delete(row);
}

int32_t RowGroup::IndexOf(int32_t id) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->id == id)
            return static_cast<int32_t>(i);
    return -1;
}

StoredRowPtr RowStore::NewRow(int32_t id, int32_t groupKey, const void* image) const {
    // One block: the row, then its data (16-byte aligned behind it).
    static_assert(sizeof(StoredRow) % alignof(std::max_align_t) == 0);
    // A negative record length counts as zero, and the block still holds at least one data byte.
    const size_t length = static_cast<size_t>(std::max(recordLength_, 0));
    void* block = ::operator new(sizeof(StoredRow) + std::max<size_t>(length, 1));
    // Built with placement new, so StoredRowPtr's deleter (Free) must run the destructor and then
    // operator delete on the whole block.
    StoredRowPtr row(new (block) StoredRow);
    row->id = id;
    row->groupKey = groupKey;
    row->data = static_cast<char*>(block) + sizeof(StoredRow);
    if (length > 0)
        std::memcpy(row->data, image, length);
    return row;
}

StoredRow& RowStore::Add(int32_t groupKey, const void* image) {
    // nextId_ advances only after Link succeeds, so a failed add uses up no id.
    StoredRow& row = Link(NewRow(nextId_, groupKey, image));
    ++nextId_;
    return row;
}

// The copy keeps the source id and leaves nextId_ alone; ReplaceGroup raises nextId_ itself, and
// Assign copies it afterwards.
StoredRow& RowStore::AddCopy(const StoredRow& row) {
    return Link(NewRow(row.id, row.groupKey, row.data));
}

RowGroup& RowStore::GroupFor(int32_t groupKey) {
    // std::map's operator[] creates an empty group when the key is new; the cached pointer stays
    // valid because map nodes never move.
    if (!lastGroup_ || lastGroupKey_ != groupKey) {
        lastGroup_ = &groups_[groupKey];
        lastGroupKey_ = groupKey;
    }
    return *lastGroup_;
}

StoredRow& RowStore::Link(StoredRowPtr row) {
    // Everything that can fail comes first; a failure leaves the store
    // unchanged (a group made for the row stays, empty, as removals leave them).
    MakeRoom(rows_);
    RowGroup& group = GroupFor(row->groupKey);
    MakeRoom(group.rows);
    // Ownership is released only after both reserves, so neither push_back can throw and the row
    // cannot leak.
    StoredRow* raw = row.release();
    rows_.push_back(raw);
    group.rows.push_back(raw);
    return *raw;
}

// A linear scan of the flat list, so its cost grows with the number of rows.
StoredRow* RowStore::Find(int32_t id) const {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [id](const StoredRow* r) { return r->id == id; });
    return it == rows_.end() ? nullptr : *it;
}

RowGroup* RowStore::FindGroup(int32_t groupKey) {
    return const_cast<RowGroup*>(std::as_const(*this).FindGroup(groupKey));
}

const RowGroup* RowStore::FindGroup(int32_t groupKey) const {
    // A walk asks for the same group many times in a row.
    if (lastGroup_ && lastGroupKey_ == groupKey)
        return lastGroup_;
    const auto it = groups_.find(groupKey);
    if (it == groups_.end())
        return nullptr;
    // The cache is updated even from the const overload, so the next lookup of the same key skips
    // the map.
    lastGroup_ = const_cast<RowGroup*>(&it->second);
    lastGroupKey_ = groupKey;
    return lastGroup_;
}

bool RowStore::Update(int32_t id, const void* image) {
    StoredRow* row = Find(id);
    if (!row)
        return false;
    if (recordLength_ > 0)
        std::memcpy(row->data, image, static_cast<size_t>(recordLength_));
    return true;
}

// Detaches the row from the flat list only; its group still lists it until Unlink runs, as Remove
// does.
StoredRowPtr RowStore::Take(int32_t id) {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [id](const StoredRow* r) { return r->id == id; });
    if (it == rows_.end())
        return nullptr;
    StoredRowPtr row(*it);
    rows_.erase(it);
    return row;
}

// An emptied group stays in the map with its sortField.
void RowStore::Unlink(const StoredRow& row) {
    RowGroup* group = FindGroup(row.groupKey);
    if (!group)
        return;
    const auto it = std::find(group->rows.begin(), group->rows.end(), &row);
    if (it != group->rows.end())
        group->rows.erase(it);
}

void RowStore::Remove(int32_t id) {
    StoredRowPtr row = Take(id);
    if (row)
        Unlink(*row);
}

void RowStore::ClearGroups(int32_t groupKey) {
    const auto group = groups_.find(groupKey);
    if (group == groups_.end())
        return;
    // One pass over the flat list, whatever the group's size.
    const auto first = std::stable_partition(
        rows_.begin(), rows_.end(), [&](const StoredRow* r) { return r->groupKey != groupKey; });
    // With flat order A1 B2 A3 and group A cleared, the partition gives B2 A1 A3; A1 and A3 are
    // freed and erased, and B2 keeps its relative order.
    for (auto it = first; it != rows_.end(); ++it)
        StoredRow::Free()(*it);
    rows_.erase(first, rows_.end());
    // The cache would otherwise point into the erased map node.
    if (lastGroup_ == &group->second)
        lastGroup_ = nullptr;
    groups_.erase(group);
}

int32_t RowStore::GroupIndexOf(int32_t groupKey, int32_t id) const {
    const RowGroup* group = FindGroup(groupKey);
    return group ? group->IndexOf(id) : -1;
}

// nextId_ restarts at 0, while recordLength_ is kept.
void RowStore::Clear() {
    for (StoredRow* row : rows_)
        StoredRow::Free()(row);
    rows_.clear();
    groups_.clear();
    lastGroup_ = nullptr;
    nextId_ = 0;
}

// Copies are appended in the source's flat order, which fills each group in that order; the loop
// below then rewrites each group's slots in the source group's own order through the old-to-new
// pointer map, so sizes match slot for slot.
void RowStore::Assign(const RowStore& other) {
    if (this == &other)
        return;
    Clear();
    recordLength_ = other.recordLength_;
    rows_.reserve(other.rows_.size());
    std::unordered_map<const StoredRow*, StoredRow*> copies;
    copies.reserve(other.rows_.size());
    for (const StoredRow* row : other.rows_)
        copies.emplace(row, &AddCopy(*row));
    // Groups sorted on their own keep their order too.
    for (auto& [key, group] : groups_) {
        const RowGroup& source = other.groups_.at(key);
        group.sortField = source.sortField;
        for (size_t i = 0; i < source.rows.size(); ++i)
            group.rows[i] = copies.at(source.rows[i]);
    }
    nextId_ = other.nextId_;
}

// Assign recreates only groups that received rows; this adds the source's empty groups too, with
// their sortField.
void RowStore::AssignAll(const RowStore& other) {
    Assign(other);
    for (const auto& [key, group] : other.groups_)
        if (group.rows.empty())
            groups_[key].sortField = group.sortField;
}

// Only pointers and scalars are exchanged, so no row is copied and nothing can throw.
void RowStore::Swap(RowStore& other) noexcept {
    rows_.swap(other.rows_);
    // Map nodes keep their addresses, so each store's last group stays valid.
    groups_.swap(other.groups_);
    std::swap(lastGroup_, other.lastGroup_);
    std::swap(lastGroupKey_, other.lastGroupKey_);
    std::swap(recordLength_, other.recordLength_);
    std::swap(nextId_, other.nextId_);
}

// Rows of the source group are appended to the end of the flat list in that group's order, keeping
// their ids.
void RowStore::ReplaceGroup(const RowStore& other, int32_t groupKey) {
    if (this == &other)
        return;
    ClearGroups(groupKey);
    const RowGroup* source = other.FindGroup(groupKey);
    if (!source || source->rows.empty())
        return;
    for (const StoredRow* row : source->rows) {
        AddCopy(*row);
        // Raised past each copied id so later Adds cannot reuse one: copying row 41 while nextId_
        // is 10 makes it 42.
        nextId_ = std::max(nextId_, row->id + 1);
    }
    // The sort field is carried over only when the source group had rows; otherwise the group
    // stays absent after ClearGroups.
    GroupFor(groupKey).sortField = source->sortField;
}

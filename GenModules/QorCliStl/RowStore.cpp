#include "GenModules/QorCliStl/RowStore.h"

#include <algorithm>
#include <cstring>

namespace {

// Room for one more element, growing geometrically, so that the push that
// follows cannot throw.
template <class T>
void MakeRoom(std::vector<T>& list) {
    if (list.size() == list.capacity())
        list.reserve(std::max<size_t>(8, list.capacity() * 2));
}

}  // namespace

int32_t RowGroup::IndexOf(int32_t id) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->id == id)
            return static_cast<int32_t>(i);
    return -1;
}

std::unique_ptr<StoredRow> RowStore::NewRow(int32_t id, int32_t groupKey, const void* image) const {
    auto row = std::make_unique<StoredRow>();
    row->id = id;
    row->groupKey = groupKey;
    const size_t length = static_cast<size_t>(std::max(recordLength_, 0));
    row->data = std::make_unique<char[]>(std::max<size_t>(length, 1));
    if (length > 0)
        std::memcpy(row->data.get(), image, length);
    return row;
}

StoredRow& RowStore::Add(int32_t groupKey, const void* image) {
    StoredRow& row = Link(NewRow(nextId_, groupKey, image));
    ++nextId_;
    return row;
}

StoredRow& RowStore::AddCopy(const StoredRow& row) {
    return Link(NewRow(row.id, row.groupKey, row.data.get()));
}

StoredRow& RowStore::Link(std::unique_ptr<StoredRow> row) {
    // Everything that can fail comes first; a failure leaves the store unchanged.
    MakeRoom(rows_);
    const auto [group, created] = groups_.try_emplace(row->groupKey);
    bool indexed = false;
    try {
        MakeRoom(group->second.rows);
        indexed = byId_.emplace(row->id, row.get()).second;
    } catch (...) {
        if (created)
            groups_.erase(group);
        throw;
    }
    if (!indexed)
        ++duplicateIds_;
    StoredRow* raw = row.release();
    rows_.push_back(raw);
    group->second.rows.push_back(raw);
    return *raw;
}

StoredRow* RowStore::Find(int32_t id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

RowGroup* RowStore::FindGroup(int32_t groupKey) {
    const auto it = groups_.find(groupKey);
    return it == groups_.end() ? nullptr : &it->second;
}

const RowGroup* RowStore::FindGroup(int32_t groupKey) const {
    const auto it = groups_.find(groupKey);
    return it == groups_.end() ? nullptr : &it->second;
}

bool RowStore::Update(int32_t id, const void* image) {
    StoredRow* row = Find(id);
    if (!row)
        return false;
    if (recordLength_ > 0)
        std::memcpy(row->data.get(), image, static_cast<size_t>(recordLength_));
    return true;
}

void RowStore::Unindex(const StoredRow& row) {
    const auto it = byId_.find(row.id);
    if (it == byId_.end() || it->second != &row) {
        if (duplicateIds_ > 0)
            --duplicateIds_;
        return;
    }
    byId_.erase(it);
    if (duplicateIds_ == 0)
        return;
    for (StoredRow* other : rows_)
        if (other != &row && other->id == row.id) {
            byId_.emplace(row.id, other);
            --duplicateIds_;
            return;
        }
}

std::unique_ptr<StoredRow> RowStore::Take(int32_t id) {
    StoredRow* row = Find(id);
    if (!row)
        return nullptr;
    rows_.erase(std::find(rows_.begin(), rows_.end(), row));
    Unindex(*row);
    return std::unique_ptr<StoredRow>(row);
}

void RowStore::Unlink(const StoredRow& row) {
    RowGroup* group = FindGroup(row.groupKey);
    if (!group)
        return;
    const auto it = std::find(group->rows.begin(), group->rows.end(), &row);
    if (it != group->rows.end())
        group->rows.erase(it);
}

void RowStore::Remove(int32_t id) {
    std::unique_ptr<StoredRow> row = Take(id);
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
    const RowRefs removed(first, rows_.end());
    rows_.erase(first, rows_.end());
    groups_.erase(group);
    for (StoredRow* row : removed) {
        Unindex(*row);
        delete row;
    }
}

int32_t RowStore::GroupIndexOf(int32_t groupKey, int32_t id) const {
    const RowGroup* group = FindGroup(groupKey);
    return group ? group->IndexOf(id) : -1;
}

void RowStore::Clear() {
    for (StoredRow* row : rows_)
        delete row;
    rows_.clear();
    groups_.clear();
    byId_.clear();
    duplicateIds_ = 0;
    nextId_ = 0;
}

void RowStore::Assign(const RowStore& other) {
    if (this == &other)
        return;
    Clear();
    recordLength_ = other.recordLength_;
    rows_.reserve(other.rows_.size());
    byId_.reserve(other.rows_.size());
    for (const StoredRow* row : other.rows_)
        AddCopy(*row);
    // Groups sorted on their own keep their order too.
    for (auto& [key, group] : groups_) {
        const RowGroup& source = other.groups_.at(key);
        group.sortField = source.sortField;
        for (size_t i = 0; i < source.rows.size(); ++i)
            group.rows[i] = Find(source.rows[i]->id);
    }
    nextId_ = other.nextId_;
}

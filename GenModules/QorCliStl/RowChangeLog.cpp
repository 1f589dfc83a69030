#include "GenModules/QorCliStl/RowChangeLog.h"

#include <algorithm>
#include <cstring>

void RowChangeLog::CopyImage(RowChangeEntry& entry, const void* image) const {
    if (recordLength_ > 0)
        std::memcpy(entry.data.get(), image, static_cast<size_t>(recordLength_));
}

RowChangeEntry& RowChangeLog::Add(uint8_t flags, int32_t rowId, const void* image) {
    if (RowChangeEntry* logged = Mark(flags, rowId, image))
        return *logged;
    auto entry = std::make_unique<RowChangeEntry>();
    entry->rowId = rowId;
    entry->flags = flags;
    entry->data = std::make_unique<char[]>(static_cast<size_t>(std::max(recordLength_, 1)));
    CopyImage(*entry, image);
    return *(entries_[rowId] = std::move(entry));
}

RowChangeEntry& RowChangeLog::AddCopy(const RowChangeEntry& entry) {
    entries_.erase(entry.rowId);
    return Add(entry.flags, entry.rowId, entry.data.get());
}

RowChangeEntry* RowChangeLog::Mark(uint8_t flags, int32_t rowId, const void* image) {
    RowChangeEntry* entry = Find(rowId);
    if (!entry)
        return nullptr;
    entry->flags |= flags;
    CopyImage(*entry, image);
    return entry;
}

RowChangeEntry* RowChangeLog::Find(int32_t rowId) const {
    const auto it = entries_.find(rowId);
    return it == entries_.end() ? nullptr : it->second.get();
}

std::unique_ptr<RowChangeEntry> RowChangeLog::Detach(int32_t rowId) {
    const auto it = entries_.find(rowId);
    if (it == entries_.end())
        return nullptr;
    std::unique_ptr<RowChangeEntry> entry = std::move(it->second);
    entries_.erase(it);
    return entry;
}

void RowChangeLog::Assign(const RowChangeLog& other) {
    if (this == &other)
        return;
    Clear();
    recordLength_ = other.recordLength_;
    for (const auto& [id, entry] : other.entries_)
        AddCopy(*entry);
}

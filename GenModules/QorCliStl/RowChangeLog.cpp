/*
 * Implements the change log's entry storage, where each entry owns a copy of the row image and,
 * when one is given, a copy of the row as read, both sized by the log's record length at the time
 * of copying. Add and Mark fold repeated changes to one row into its single entry by ORing flags
 * and overwriting the image. AddCopy and Assign rebuild entries from another entry or log.
 */
#include "GenModules/QorCliStl/RowChangeLog.h"

#include <algorithm>
#include <cstring>

std::unique_ptr<char[]> RowChangeLog::NewImage(const void* image) const {
    // At least one byte is allocated, so a zero or negative record length still yields a non-null
    // block; nothing is copied in that case.
    auto block = std::make_unique<char[]>(static_cast<size_t>(std::max(recordLength_, 1)));
    if (recordLength_ > 0)
        std::memcpy(block.get(), image, static_cast<size_t>(recordLength_));
    return block;
}

void RowChangeLog::CopyImage(RowChangeEntry& entry, const void* image) const {
    if (recordLength_ > 0)
        std::memcpy(entry.data.get(), image, static_cast<size_t>(recordLength_));
}

RowChangeEntry& RowChangeLog::Add(uint8_t flags, int32_t rowId, const void* image,
                                  const void* read) {
    // A row already logged keeps its entry and its `read` image; the `read` passed here is then
    // ignored, so the row stays as first read.
    if (RowChangeEntry* logged = Mark(flags, rowId, image))
        return *logged;
    return *(entries_[rowId] = NewEntry(flags, rowId, image, read));
}

std::unique_ptr<RowChangeEntry> RowChangeLog::NewEntry(uint8_t flags, int32_t rowId,
                                                       const void* image, const void* read) const {
    auto entry = std::make_unique<RowChangeEntry>();
    entry->rowId = rowId;
    entry->flags = flags;
    entry->data = NewImage(image);
    if (read)
        entry->read = NewImage(read);
    return entry;
}

RowChangeEntry& RowChangeLog::AddCopy(const RowChangeEntry& entry) {
    // The copy is made before the entry it replaces goes, which may be `entry` itself.
    std::unique_ptr<RowChangeEntry> copy =
        NewEntry(entry.flags, entry.rowId, entry.data.get(), entry.read.get());
    return *(entries_[copy->rowId] = std::move(copy));
}

// Flags accumulate, never clear: an entry made with kInserted (2) and marked with kModified (4)
// holds 6, and the image becomes the latest one passed.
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

// The record length is taken before the entries, so every copied image uses the other log's
// length.
void RowChangeLog::Assign(const RowChangeLog& other) {
    if (this == &other)
        return;
    Clear();
    recordLength_ = other.recordLength_;
    for (const auto& [id, entry] : other.entries_)
        AddCopy(*entry);
}

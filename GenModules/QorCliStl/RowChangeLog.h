// RowChangeLog: the changes a stored table in deferred-write mode has made to
// its rows in memory and not yet written to the database, one entry per row
// id (ascending), each with its change flags and the row data to write.
//
// Flags combine by OR: a row inserted and then modified carries kInserted and
// kModified and is written as an insert of its latest data; inserted and
// deleted, it is written not at all; deleted after a modification, it is
// deleted. Value semantics; knows nothing of fields or databases.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

struct RowChangeEntry {
    static constexpr uint8_t kDeleted = 1;
    static constexpr uint8_t kInserted = 2;
    static constexpr uint8_t kModified = 4;

    int32_t rowId = 0;
    uint8_t flags = 0;
    std::unique_ptr<char[]> data;  // the log's record length of bytes
    // The row as it stood before its first logged change (as it was read
    // from the database), when the entry was made with one; the record a
    // modification or deletion is written over. Null for an insert.
    std::unique_ptr<char[]> read;

    bool Has(uint8_t flag) const { return (flags & flag) != 0; }
};

class RowChangeLog {
  public:
    using Entries = std::map<int32_t, std::unique_ptr<RowChangeEntry>>;

    RowChangeLog() = default;
    explicit RowChangeLog(int32_t recordLength) : recordLength_(recordLength) {}
    RowChangeLog(const RowChangeLog& other) { Assign(other); }
    RowChangeLog& operator=(const RowChangeLog& other) {
        Assign(other);
        return *this;
    }

    void SetRecordLength(int32_t length) { recordLength_ = length; }
    int32_t GetRecordLength() const { return recordLength_; }

    // A new entry for the row with the flags and a copy of the image (and of
    // `read`, when given). For a row already logged it works as Mark, so no
    // change is ever lost and the row stays as first read.
    RowChangeEntry& Add(uint8_t flags, int32_t rowId, const void* image,
                        const void* read = nullptr);
    // Files a copy of an entry (replacing one of its row id).
    RowChangeEntry& AddCopy(const RowChangeEntry& entry);
    // For a logged row: ORs the flags in and takes the image; null otherwise.
    RowChangeEntry* Mark(uint8_t flags, int32_t rowId, const void* image);
    RowChangeEntry* Find(int32_t rowId) const;
    bool Contains(int32_t rowId) const { return entries_.count(rowId) != 0; }
    // Takes the entry out of the log and hands it over; null when absent.
    std::unique_ptr<RowChangeEntry> Detach(int32_t rowId);
    void Remove(int32_t rowId) { entries_.erase(rowId); }
    void Clear() { entries_.clear(); }
    void Assign(const RowChangeLog& other);

    bool IsEmpty() const { return entries_.empty(); }
    const Entries& GetEntries() const { return entries_; }

  private:
    std::unique_ptr<char[]> NewImage(const void* image) const;
    void CopyImage(RowChangeEntry& entry, const void* image) const;
    std::unique_ptr<RowChangeEntry> NewEntry(uint8_t flags, int32_t rowId, const void* image,
                                             const void* read) const;

    Entries entries_;
    int32_t recordLength_ = 0;
};

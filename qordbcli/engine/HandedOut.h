// The rows a connection's last list query of a table handed out: each row's
// record number and what its key columns held, found by the values of the
// table's unique keys. A modification that names its record by a unique key
// takes the record from here instead of searching the key again. Only a hint:
// the record is written only while its key columns that the modification
// leaves hold the image's values, compared as the key search compares them
// (a text up to its first zero byte, -0 as 0). The key the row was found by
// is always among them, which under a unique key makes the record the one
// that holds the value; when the record does not hold them, nothing is
// written and the key search decides.
//
// Kept compact, since a list may hold every record of a table: per row its
// number (4 bytes while it fits), the bytes of its unique keys' fields, and
// one byte of a hash of each other key column's value, which tells a change
// of it (a value whose hash agrees is taken as unchanged, and the write,
// which checks it, finds out); per unique key, made when a search of a
// longer list first needs it, a table of row numbers by a hash of the key's
// value (4 bytes a slot; the power of two at or above twice the rows, so
// two to four slots a row), the value itself compared with the kept bytes on
// each search. A search first tries the few rows after the one found last,
// so changes made in the list's order need no table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qordbcli/engine/Image.h"

namespace qordb {

class HandedOut {
  public:
    // Forgets every row.
    void Clear();
    // Starts the rows of a new list query of `table` (none are kept when the
    // table has no unique key). A position's table stays the same while the
    // session lasts, so what is kept of its rows is laid out once.
    void Begin(const TableDef& table);
    void Add(int64_t rid, const uint8_t* img);
    // A row handed out: its place here and its record number.
    struct Found {
        size_t row = 0;
        int64_t rid = 0;
    };
    // The row handed out with the value of unique key `ordinal` that `img`
    // holds; false when none.
    bool Find(int ordinal, const uint8_t* img, Found& found);
    // The key columns whose value in `img` differs from what row `row` held
    // when it was handed out, as TableStore's updates take them (ColumnBit):
    // values compared as the key search compares them, so the columns of the
    // key the row was found by never count as changed; a hashed column counts
    // as unchanged when its hash byte agrees.
    uint64_t ChangedColumns(size_t row, const uint8_t* img) const;
    // After row `row`, found by unique key `ordinal`, was written with
    // `img`: forgets it when another unique key's value changed.
    void Written(size_t row, int ordinal, const uint8_t* img);
    // Forgets the rows that hold any of `img`'s unique key values.
    void Forget(const uint8_t* img);
    // After a row changed from `before` to `after`: forgets the rows that
    // hold a unique key value of `before` that changed.
    void Changed(const uint8_t* before, const uint8_t* after);

  private:
    // A field of a unique key: how its value is read, where it lies in an
    // image and in a kept row.
    struct Member {
        codec::Shape shape;
        size_t offset = 0;
        size_t kept = 0;
    };
    struct UniqueKey {
        int ordinal = 0;
        std::vector<Member> members;
        bool integer = false;  // one integer member: the most common key
        // Open addressing by the hash of the value: row + 1, 0 for a free
        // slot; a power of two long, at least twice the rows. Made at the
        // first search of a list longer than a scan.
        std::vector<uint32_t> slots;
    };
    // A field whose bytes each row keeps.
    struct Kept {
        size_t offset = 0;
        size_t width = 0;
    };
    // A key column: its place among the table's key columns, where its field
    // lies in an image and what a kept row holds of it at `kept` (its bytes,
    // or for a hashed column one byte of the hash of its value).
    struct Column {
        size_t k = 0;
        codec::Shape shape;
        size_t offset = 0;
        size_t width = 0;
        size_t kept = 0;
    };
    void Lay(const TableDef& table);
    // Where members lie in what is read: Member::offset in an image,
    // Member::kept in a kept row.
    using Place = size_t Member::*;
    // The hash of `key`'s value in `bytes`.
    static uint64_t Hash(const UniqueKey& key, const uint8_t* bytes, Place at);
    // Whether `a` and `b` hold the same value of the key.
    static bool Same(const UniqueKey& key, const uint8_t* a, Place aAt, const uint8_t* b,
                     Place bAt);
    // The byte a row keeps of a hashed column's value in `img`.
    static uint8_t ValueHash(const Column& c, const uint8_t* img);
    void Make(UniqueKey& key);
    // The row holding `img`'s value of the key; -1 when none.
    int64_t RowOf(UniqueKey& key, const uint8_t* img);
    UniqueKey* Key(int ordinal);
    size_t Rows() const { return wide_ ? wideRids_.size() : rids_.size(); }
    int64_t RidAt(size_t row) const { return wide_ ? wideRids_[row] : rids_[row]; }
    void Drop(size_t row);
    const uint8_t* KeptRow(size_t row) const {
        return reinterpret_cast<const uint8_t*>(fields_.data()) + row * rowSize_;
    }

    const TableDef* table_ = nullptr;  // the table laid out
    bool listed_ = false;              // rows of a list query are held
    std::vector<Kept> kept_;           // the unique keys' fields, each once
    std::vector<Column> exact_;        // the key columns kept as they are
    std::vector<Column> hashed_;       // the others, each kept as a byte
    // Each row's record number, 0 once forgotten: 4 bytes each while they
    // fit, 8 from the first one that does not on.
    std::vector<uint32_t> rids_;
    std::vector<int64_t> wideRids_;
    bool wide_ = false;
    std::string fields_;  // each row's kept bytes: kept_'s, then the hashes
    size_t rowSize_ = 0;
    std::vector<UniqueKey> unique_;
    size_t next_ = 0;  // the row after the last one found
};

}  // namespace qordb

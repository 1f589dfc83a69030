// The rows a connection's last list query of a table handed out: each row's
// record number and the values its key columns had, found by the values of
// the table's unique keys (worked out from the kept bytes at a key's first
// search, so a list nobody modifies from costs a copy of its key bytes). A
// modification or deletion that names its record by a unique key takes the
// record from here instead of searching the key again. Only a hint: the
// record is used only when it is still there with the same key values, which
// under a unique key makes it the one record that holds the value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // The row handed out with the value of unique key `ordinal` that `img`
    // holds: its record number, and in `was` a copy of `img` whose key fields
    // hold what the row held when it was handed out. False when none.
    bool Find(int ordinal, const uint8_t* img, int64_t& rid, std::vector<uint8_t>& was);
    // Forgets the rows that hold any of `img`'s unique key values.
    void Forget(const uint8_t* img);
    // After a row changed from `before` to `after`: forgets the rows that
    // hold a unique key value of `before` that changed.
    void Changed(const uint8_t* before, const uint8_t* after);

  private:
    struct UniqueKey {
        int ordinal = 0;
        std::vector<const FieldDef*> members;
        std::vector<size_t> kept;  // where each member's bytes lie in a kept row
        // Made at the first search, from the kept rows.
        bool made = false;
        std::string values;        // each row's value, one after the other
        std::vector<uint32_t> at;  // where each row's value starts, and the end
        // Over `values`, for longer lists: a copy makes its own.
        std::unordered_map<std::string_view, uint32_t> rows;

        UniqueKey() = default;
        UniqueKey(const UniqueKey& other)
            : ordinal(other.ordinal),
              members(other.members),
              kept(other.kept),
              made(other.made),
              values(other.values),
              at(other.at) {}
        UniqueKey& operator=(const UniqueKey& other) {
            if (this != &other) {
                ordinal = other.ordinal;
                members = other.members;
                kept = other.kept;
                made = other.made;
                values = other.values;
                at = other.at;
                rows.clear();
            }
            return *this;
        }
    };
    // The value of `key` into value_: `fieldAt` gives where member i's bytes lie.
    template <typename FieldAt>
    void ValueOf(const UniqueKey& key, FieldAt fieldAt);
    void ValueOf(const UniqueKey& key, const uint8_t* img);
    void Lay(const TableDef& table);
    void Make(UniqueKey& key);
    // The row holding `img`'s value of the key; -1 when none.
    int64_t RowOf(UniqueKey& key, const uint8_t* img);
    UniqueKey* Key(int ordinal);

    const TableDef* table_ = nullptr;  // the table laid out
    bool listed_ = false;              // rows of a list query are held
    // The fields kept of each row: those with a key column first (what a
    // modification checks), then unique key members without one.
    std::vector<const FieldDef*> kept_;
    size_t keyFields_ = 0;
    std::vector<int64_t> rids_;  // 0: forgotten
    std::string fields_;         // each row's kept fields' bytes
    size_t rowSize_ = 0;
    std::vector<UniqueKey> unique_;
    std::string value_;
};

}  // namespace qordb

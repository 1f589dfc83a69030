// The record numbers of the rows a connection's last list query of a table
// handed out, by the values of the table's unique keys. A modification or
// deletion that names its record by a unique key takes the number from here
// instead of searching the key again. Only a hint: the record is read by its
// number and used only when it still holds the same key value, which under a
// unique key makes it the one record that holds it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qordbcli/engine/Image.h"

namespace qordb {

class HandedOut {
  public:
    // Forgets every row.
    void Clear();
    // Starts the rows of a new list query of `table` (none when the table has
    // no unique key).
    void Begin(const TableDef& table);
    void Add(int64_t rid, const uint8_t* img);
    // The number of the row handed out with the value of unique key `ordinal`
    // that `img` holds; false when none is remembered.
    bool Find(int ordinal, const uint8_t* img, int64_t& rid);
    // Forgets the rows that hold any of `img`'s unique key values.
    void Forget(const uint8_t* img);
    // After a row changed from `before` to `after`: forgets the rows that
    // hold a unique key value of `before` that changed.
    void Changed(const uint8_t* before, const uint8_t* after);

  private:
    struct Entry {
        int ordinal;
        uint32_t at;  // the key value's bytes in keys_
        uint32_t size;
        int64_t rid;
    };
    std::string_view KeyOf(const Entry& e) const {
        return std::string_view(keys_).substr(e.at, e.size);
    }
    // The entries of one key value, sorted first when they are not.
    std::pair<std::vector<Entry>::iterator, std::vector<Entry>::iterator> Range(int ordinal,
                                                                                const uint8_t* img);
    void ForgetKey(int ordinal, const uint8_t* img);

    const TableDef* table_ = nullptr;
    std::vector<int> unique_;  // the unique keys' ordinals
    std::string keys_;
    std::vector<Entry> entries_;
    bool sorted_ = true;
    std::string scratch_;
};

}  // namespace qordb

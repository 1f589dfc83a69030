#include "qordbcli/engine/HandedOut.h"

#include <algorithm>
#include <cstring>

#include "qordbcli/engine/Records.h"
#include "qordbcli/engine/Storage.h"

namespace qordb {

namespace {
// Lists of up to this many rows are searched row by row, longer ones by a map.
constexpr size_t kScanned = 16;
}  // namespace

void HandedOut::Clear() {
    listed_ = false;
    rids_.clear();
    fields_.clear();
    for (UniqueKey& key : unique_) {
        key.made = false;
        key.rows.clear();
    }
}

void HandedOut::Begin(const TableDef& table) {
    Clear();
    if (table_ != &table)
        Lay(table);
    listed_ = !unique_.empty();
}

void HandedOut::Lay(const TableDef& table) {
    table_ = &table;
    kept_.clear();
    unique_.clear();
    rowSize_ = 0;
    for (const FieldDef& f : table.fields) {
        if (!f.IsUnique())
            continue;
        UniqueKey& key = unique_.emplace_back();
        key.ordinal = f.ordinal;
        for (int o : table.KeyOrdinals(f.ordinal))
            key.members.push_back(&table.fields[o]);
    }
    for (const FieldDef& f : table.fields) {
        if (HasKeyColumn(table, f.ordinal))
            kept_.push_back(&f);
    }
    keyFields_ = kept_.size();
    for (const UniqueKey& key : unique_) {
        for (const FieldDef* f : key.members) {
            if (std::find(kept_.begin(), kept_.end(), f) == kept_.end())
                kept_.push_back(f);
        }
    }
    for (const FieldDef* f : kept_)
        rowSize_ += static_cast<size_t>(f->width);
    for (UniqueKey& key : unique_) {
        for (const FieldDef* f : key.members) {
            size_t at = 0;
            for (size_t i = 0; kept_[i] != f; ++i)
                at += static_cast<size_t>(kept_[i]->width);
            key.kept.push_back(at);
        }
    }
}

// A key's value as bytes that are equal exactly when the engine's key
// comparison finds the values equal: each integer member as its 8-byte value,
// each other member as its comparable bytes behind their length.
template <typename FieldAt>
void HandedOut::ValueOf(const UniqueKey& key, FieldAt fieldAt) {
    value_.clear();
    for (size_t i = 0; i < key.members.size(); ++i) {
        const codec::Shape shape = key.members[i]->Shape();
        const uint8_t* bytes = fieldAt(i);
        if (shape.IsInteger()) {
            const int64_t v = codec::ReadInteger(shape, bytes);
            value_.append(reinterpret_cast<const char*>(&v), sizeof v);
            continue;
        }
        uint8_t scratch[8];
        const std::string_view blob = codec::BlobKey(shape, bytes, scratch);
        const auto size = static_cast<uint32_t>(blob.size());
        value_.append(reinterpret_cast<const char*>(&size), sizeof size);
        value_.append(blob);
    }
}

void HandedOut::ValueOf(const UniqueKey& key, const uint8_t* img) {
    ValueOf(key, [&](size_t i) { return img + key.members[i]->offset; });
}

void HandedOut::Add(int64_t rid, const uint8_t* img) {
    if (!listed_)
        return;
    rids_.push_back(rid);
    for (const FieldDef* f : kept_)
        fields_.append(reinterpret_cast<const char*>(img + f->offset),
                       static_cast<size_t>(f->width));
}

// The values of every row handed out, worked out once the list is complete.
void HandedOut::Make(UniqueKey& key) {
    if (key.made)
        return;
    key.made = true;
    key.values.clear();
    key.at.assign(1, 0);
    const auto* rows = reinterpret_cast<const uint8_t*>(fields_.data());
    for (size_t row = 0; row < rids_.size(); ++row) {
        const uint8_t* kept = rows + row * rowSize_;
        ValueOf(key, [&](size_t i) { return kept + key.kept[i]; });
        key.values += value_;
        key.at.push_back(static_cast<uint32_t>(key.values.size()));
    }
}

HandedOut::UniqueKey* HandedOut::Key(int ordinal) {
    for (UniqueKey& key : unique_) {
        if (key.ordinal == ordinal)
            return &key;
    }
    return nullptr;
}

int64_t HandedOut::RowOf(UniqueKey& key, const uint8_t* img) {
    Make(key);
    const size_t rows = key.at.size() - 1;
    const std::string_view values(key.values);
    const auto valueAt = [&](size_t row) {
        return values.substr(key.at[row], key.at[row + 1] - key.at[row]);
    };
    ValueOf(key, img);
    if (rows <= kScanned) {
        for (size_t row = 0; row < rows; ++row) {
            if (valueAt(row) == value_)
                return static_cast<int64_t>(row);
        }
        return -1;
    }
    if (key.rows.empty()) {
        // The views stay valid until the next list.
        key.rows.reserve(rows);
        for (size_t row = 0; row < rows; ++row)
            key.rows.emplace(valueAt(row), static_cast<uint32_t>(row));
    }
    const auto it = key.rows.find(value_);
    return it == key.rows.end() ? -1 : static_cast<int64_t>(it->second);
}

bool HandedOut::Find(int ordinal, const uint8_t* img, int64_t& rid, std::vector<uint8_t>& was) {
    UniqueKey* key = listed_ ? Key(ordinal) : nullptr;
    const int64_t row = key ? RowOf(*key, img) : -1;
    if (row < 0 || rids_[static_cast<size_t>(row)] == 0)
        return false;
    rid = rids_[static_cast<size_t>(row)];
    was.assign(img, img + table_->dataLen);
    const char* bytes = fields_.data() + static_cast<size_t>(row) * rowSize_;
    for (size_t i = 0; i < keyFields_; ++i) {
        const FieldDef* f = kept_[i];
        std::memcpy(was.data() + f->offset, bytes, static_cast<size_t>(f->width));
        bytes += f->width;
    }
    return true;
}

void HandedOut::Forget(const uint8_t* img) {
    if (!listed_)
        return;
    for (UniqueKey& key : unique_) {
        if (const int64_t row = RowOf(key, img); row >= 0)
            rids_[static_cast<size_t>(row)] = 0;
    }
}

void HandedOut::Changed(const uint8_t* before, const uint8_t* after) {
    if (!listed_)
        return;
    for (UniqueKey& key : unique_) {
        if (SameKey(*table_, key.ordinal, before, after))
            continue;
        if (const int64_t row = RowOf(key, before); row >= 0)
            rids_[static_cast<size_t>(row)] = 0;
    }
}

}  // namespace qordb

#include "qordbcli/engine/HandedOut.h"

#include <cstring>

#include "qordbcli/engine/Records.h"
#include "qordbcli/engine/Storage.h"

namespace qordb {

void HandedOut::Clear() {
    table_ = nullptr;
    keyFields_.clear();
    rids_.clear();
    fields_.clear();
    rowSize_ = 0;
    unique_.clear();
}

void HandedOut::Begin(const TableDef& table) {
    Clear();
    for (const FieldDef& f : table.fields) {
        if (!f.IsUnique())
            continue;
        UniqueKey& key = unique_.emplace_back();
        key.ordinal = f.ordinal;
        for (int o : table.KeyOrdinals(f.ordinal))
            key.members.push_back(&table.fields[o]);
        key.at.push_back(0);
    }
    if (unique_.empty())
        return;
    table_ = &table;
    for (const FieldDef& f : table.fields) {
        if (HasKeyColumn(table, f.ordinal)) {
            keyFields_.push_back(&f);
            rowSize_ += static_cast<size_t>(f.width);
        }
    }
}

// A key's value as bytes that are equal exactly when the engine's key
// comparison finds the values equal: each integer member as its 8-byte value,
// each other member as its comparable bytes behind their length.
void HandedOut::ValueOf(const UniqueKey& key, const uint8_t* img) {
    value_.clear();
    for (const FieldDef* f : key.members) {
        const codec::Shape shape = f->Shape();
        if (shape.IsInteger()) {
            const int64_t v = codec::ReadInteger(shape, img + f->offset);
            value_.append(reinterpret_cast<const char*>(&v), sizeof v);
            continue;
        }
        uint8_t scratch[8];
        const std::string_view bytes = codec::BlobKey(shape, img + f->offset, scratch);
        const auto size = static_cast<uint32_t>(bytes.size());
        value_.append(reinterpret_cast<const char*>(&size), sizeof size);
        value_.append(bytes);
    }
}

void HandedOut::Add(int64_t rid, const uint8_t* img) {
    if (!table_)
        return;
    rids_.push_back(rid);
    for (const FieldDef* f : keyFields_)
        fields_.append(reinterpret_cast<const char*>(img + f->offset),
                       static_cast<size_t>(f->width));
    for (UniqueKey& key : unique_) {
        ValueOf(key, img);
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
    const size_t rows = key.at.size() - 1;
    if (key.rows.empty() && rows > 0) {
        // Made once the list is complete: the views stay valid until the next list.
        key.rows.reserve(rows);
        const std::string_view values(key.values);
        for (size_t row = 0; row < rows; ++row)
            key.rows.emplace(values.substr(key.at[row], key.at[row + 1] - key.at[row]),
                             static_cast<uint32_t>(row));
    }
    ValueOf(key, img);
    const auto it = key.rows.find(value_);
    return it == key.rows.end() ? -1 : static_cast<int64_t>(it->second);
}

bool HandedOut::Find(int ordinal, const uint8_t* img, int64_t& rid, std::vector<uint8_t>& was) {
    UniqueKey* key = table_ ? Key(ordinal) : nullptr;
    const int64_t row = key ? RowOf(*key, img) : -1;
    if (row < 0 || rids_[static_cast<size_t>(row)] == 0)
        return false;
    rid = rids_[static_cast<size_t>(row)];
    was.assign(img, img + table_->dataLen);
    const char* bytes = fields_.data() + static_cast<size_t>(row) * rowSize_;
    for (const FieldDef* f : keyFields_) {
        std::memcpy(was.data() + f->offset, bytes, static_cast<size_t>(f->width));
        bytes += f->width;
    }
    return true;
}

void HandedOut::Forget(const uint8_t* img) {
    for (UniqueKey& key : unique_) {
        if (const int64_t row = RowOf(key, img); row >= 0)
            rids_[static_cast<size_t>(row)] = 0;
    }
}

void HandedOut::Changed(const uint8_t* before, const uint8_t* after) {
    for (UniqueKey& key : unique_) {
        if (SameKey(*table_, key.ordinal, before, after))
            continue;
        if (const int64_t row = RowOf(key, before); row >= 0)
            rids_[static_cast<size_t>(row)] = 0;
    }
}

}  // namespace qordb

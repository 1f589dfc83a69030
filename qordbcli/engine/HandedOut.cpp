#include "qordbcli/engine/HandedOut.h"

#include <algorithm>
#include <cstring>

#include "qordbcli/engine/Records.h"

namespace qordb {
namespace {

// The value of a key as bytes that are equal exactly when the engine's key
// comparison finds the values equal: each integer member as its 8-byte
// value, each other member as its comparable bytes behind their length.
void KeyBytes(const TableDef& table, int ordinal, const uint8_t* img, std::string& out) {
    out.clear();
    for (int o : table.KeyOrdinals(ordinal)) {
        const FieldDef& f = table.fields[o];
        const codec::Shape shape = f.Shape();
        if (shape.IsInteger()) {
            const int64_t v = codec::ReadInteger(shape, img + f.offset);
            out.append(reinterpret_cast<const char*>(&v), sizeof v);
            continue;
        }
        uint8_t scratch[8];
        const std::string_view bytes = codec::BlobKey(shape, img + f.offset, scratch);
        const auto size = static_cast<uint32_t>(bytes.size());
        out.append(reinterpret_cast<const char*>(&size), sizeof size);
        out.append(bytes);
    }
}

}  // namespace

void HandedOut::Clear() {
    table_ = nullptr;
    unique_.clear();
    keys_.clear();
    entries_.clear();
    sorted_ = true;
}

void HandedOut::Begin(const TableDef& table) {
    Clear();
    table_ = &table;
    for (const FieldDef& f : table.fields) {
        if (f.IsUnique())
            unique_.push_back(f.ordinal);
    }
}

void HandedOut::Add(int64_t rid, const uint8_t* img) {
    for (int ordinal : unique_) {
        KeyBytes(*table_, ordinal, img, scratch_);
        entries_.push_back({ordinal, static_cast<uint32_t>(keys_.size()),
                            static_cast<uint32_t>(scratch_.size()), rid});
        keys_ += scratch_;
        sorted_ = false;
    }
}

std::pair<std::vector<HandedOut::Entry>::iterator, std::vector<HandedOut::Entry>::iterator>
HandedOut::Range(int ordinal, const uint8_t* img) {
    const auto before = [this](const Entry& a, const Entry& b) {
        return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : KeyOf(a) < KeyOf(b);
    };
    if (!sorted_) {
        std::stable_sort(entries_.begin(), entries_.end(), before);
        sorted_ = true;
    }
    KeyBytes(*table_, ordinal, img, scratch_);
    const auto lower = std::lower_bound(
        entries_.begin(), entries_.end(), ordinal, [&](const Entry& e, int wanted) {
            return e.ordinal != wanted ? e.ordinal < wanted : KeyOf(e) < scratch_;
        });
    auto upper = lower;
    while (upper != entries_.end() && upper->ordinal == ordinal && KeyOf(*upper) == scratch_)
        ++upper;
    return {lower, upper};
}

bool HandedOut::Find(int ordinal, const uint8_t* img, int64_t& rid) {
    if (!table_ || std::find(unique_.begin(), unique_.end(), ordinal) == unique_.end())
        return false;
    for (auto [it, end] = Range(ordinal, img); it != end; ++it) {
        if (it->rid > 0) {
            rid = it->rid;
            return true;
        }
    }
    return false;
}

void HandedOut::ForgetKey(int ordinal, const uint8_t* img) {
    for (auto [it, end] = Range(ordinal, img); it != end; ++it)
        it->rid = 0;  // record numbers start at 1
}

void HandedOut::Forget(const uint8_t* img) {
    if (!table_ || entries_.empty())
        return;
    for (int ordinal : unique_)
        ForgetKey(ordinal, img);
}

void HandedOut::Changed(const uint8_t* before, const uint8_t* after) {
    if (!table_ || entries_.empty())
        return;
    for (int ordinal : unique_) {
        if (!SameKey(*table_, ordinal, before, after))
            ForgetKey(ordinal, before);
    }
}

}  // namespace qordb

/*
 * Records the rows handed out for one table so that a later write, given a row image, can find the
 * row by one of its unique keys and tell which key columns changed. Begin picks the table and lays
 * out a compact row: each unique-key field's bytes once, then one hash byte for each other key
 * column. Add appends a rid and that row. Find, ChangedColumns and Written then locate and judge a
 * row, while Forget and Changed drop rows whose keys no longer hold; a dropped row keeps its place
 * with rid 0.
 */
#include "qordbcli/engine/HandedOut.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string_view>

#include "qordbcli/engine/Records.h"
#include "qordbcli/engine/Storage.h"

namespace qordb {

namespace {
// Lists of up to this many rows are searched row by row, longer ones by hash.
constexpr size_t kScanned = 16;
// The rows after the last one found that a search of a longer list tries
// before the hash.
constexpr size_t kAhead = 4;

// Spreads the bits of a value over the whole word.
uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

// The hash of the comparable bytes of a field that is no integer.
[[gnu::noinline]] uint64_t BytesHash(const codec::Shape& shape, const uint8_t* p) {
    uint8_t scratch[8];
    return Mix(std::hash<std::string_view>{}(codec::BlobKey(shape, p, scratch)));
}

// Small copies of a field's bytes, most often an integer's.
inline void CopyField(uint8_t* to, const uint8_t* from, size_t width) {
    // Fixed sizes for the common widths let each memcpy become a single load and store; any other
    // width takes the general copy.
    switch (width) {
        case 4:
            std::memcpy(to, from, 4);
            break;
        case 8:
            std::memcpy(to, from, 8);
            break;
        case 2:
            std::memcpy(to, from, 2);
            break;
        default:
            std::memcpy(to, from, width);
            break;
    }
}

// Equal for values the engine's key comparison finds equal: an integer by
// its value, any other field by its comparable bytes.
inline uint64_t ValueHashOf(const codec::Shape& shape, const uint8_t* p) {
    // An integer is hashed by the value ReadInteger gives, so two images holding equal values hash
    // alike.
    return shape.IsInteger() ? Mix(static_cast<uint64_t>(codec::ReadInteger(shape, p)))
                             : BytesHash(shape, p);
}
}  // namespace

// The table's layout (table_, kept_, exact_, hashed_, unique_) survives, so Begin on the same
// table skips Lay; only the listed rows and each key's slots go, and Make rebuilds the slots when
// needed.
void HandedOut::Clear() {
    listed_ = false;
    rids_.clear();
    wideRids_.clear();
    wide_ = false;
    fields_.clear();
    next_ = 0;
    for (UniqueKey& key : unique_) {
        key.slots.clear();
    }
}

void HandedOut::Begin(const TableDef& table) {
    Clear();
    if (table_ != &table)
        Lay(table);
    // A table with no unique key lists nothing: Add, Find, Forget and Changed then return at once.
    listed_ = !unique_.empty();
}

void HandedOut::Lay(const TableDef& table) {
    table_ = &table;
    kept_.clear();
    exact_.clear();
    hashed_.clear();
    unique_.clear();
    rowSize_ = 0;
    // The unique keys' fields, each once, then a byte for each other key column.
    std::vector<const FieldDef*> kept;
    for (const FieldDef& f : table.fields) {
        if (!f.IsUnique())
            continue;
        UniqueKey& key = unique_.emplace_back();
        key.ordinal = f.ordinal;
        for (int o : table.KeyOrdinals(f.ordinal)) {
            const FieldDef* member = &table.fields[o];
            auto at = std::find(kept.begin(), kept.end(), member);
            // The member's place in the kept row is the sum of the widths kept before it; a new
            // member is appended there. Example: A (8 bytes) kept, then B (4 bytes) is new, so B's
            // place is 8 and rowSize_ becomes 12.
            size_t place = 0;
            for (auto it = kept.begin(); it != at; ++it)
                place += static_cast<size_t>((*it)->width);
            if (at == kept.end()) {
                kept.push_back(member);
                kept_.push_back(
                    {static_cast<size_t>(member->offset), static_cast<size_t>(member->width)});
                rowSize_ += static_cast<size_t>(member->width);
            }
            key.members.push_back({member->Shape(), static_cast<size_t>(member->offset), place});
        }
        // A key of one integer field takes the fast path in Hash and Same.
        key.integer = key.members.size() == 1 && key.members[0].shape.IsInteger();
    }
    size_t k = 0;
    for (const FieldDef& f : table.fields) {
        if (!HasKeyColumn(table, f.ordinal))
            continue;
        // Starts at kept 0 and fills it in below: a column no unique key holds gets one hash byte
        // after the kept fields, and a kept column points at its copy.
        Column c{k++, f.Shape(), static_cast<size_t>(f.offset), static_cast<size_t>(f.width), 0};
        auto at = std::find(kept.begin(), kept.end(), &f);
        if (at == kept.end()) {
            c.kept = rowSize_++;
            hashed_.push_back(c);
            continue;
        }
        for (auto it = kept.begin(); it != at; ++it)
            c.kept += static_cast<size_t>((*it)->width);
        exact_.push_back(c);
    }
}

// `at` selects the offset in the kept row or in a full row image, so one function hashes both and
// a stored row matches an incoming image.
uint64_t HandedOut::Hash(const UniqueKey& key, const uint8_t* bytes, Place at) {
    if (key.integer)
        return ValueHashOf(key.members[0].shape, bytes + key.members[0].*at);
    uint64_t h = 0;
    for (const Member& m : key.members)
        h = Mix(h ^ ValueHashOf(m.shape, bytes + m.*at));
    return h;
}

bool HandedOut::Same(const UniqueKey& key, const uint8_t* a, Place aAt, const uint8_t* b,
                     Place bAt) {
    if (key.integer) {
        const Member& m = key.members[0];
        return codec::ReadInteger(m.shape, a + m.*aAt) == codec::ReadInteger(m.shape, b + m.*bAt);
    }
    for (const Member& m : key.members) {
        if (!codec::SameValue(m.shape, a + m.*aAt, b + m.*bAt))
            return false;
    }
    return true;
}

uint8_t HandedOut::ValueHash(const Column& c, const uint8_t* img) {
    // Only the hash's top byte is kept, so such a column is compared by that byte alone.
    return static_cast<uint8_t>(ValueHashOf(c.shape, img + c.offset) >> 56);
}

void HandedOut::Add(int64_t rid, const uint8_t* img) {
    if (!listed_)
        return;
    // Rids are stored in 32 bits while each fits; the first outside 0..UINT32_MAX moves the whole
    // list to 64 bits until Clear.
    if (!wide_ && rid >= 0 && rid <= UINT32_MAX) {
        rids_.push_back(static_cast<uint32_t>(rid));
    } else {
        if (!wide_) {
            wideRids_.assign(rids_.begin(), rids_.end());
            rids_ = {};
            wide_ = true;
        }
        wideRids_.push_back(rid);
    }
    const size_t at = fields_.size();
    fields_.resize(at + rowSize_);
    auto* row = reinterpret_cast<uint8_t*>(fields_.data() + at);
    for (const Kept& k : kept_) {
        CopyField(row, img + k.offset, k.width);
        row += k.width;
    }
    for (const Column& c : hashed_)
        *row++ = ValueHash(c, img);
}

// The table of a key's values, made once the list is complete.
void HandedOut::Make(UniqueKey& key) {
    const size_t rows = Rows();
    // The table is a power of two at least twice the rows, so it is at most half full. Example: 20
    // rows give bit_ceil(40) = 64 slots and mask 63. A slot holds row + 1, leaving 0 for empty,
    // and a collision probes the next slot.
    key.slots.assign(std::bit_ceil(2 * rows), 0);
    const size_t mask = key.slots.size() - 1;
    for (size_t row = 0; row < rows; ++row) {
        size_t at = Hash(key, KeptRow(row), &Member::kept) & mask;
        while (key.slots[at] != 0)
            at = (at + 1) & mask;
        key.slots[at] = static_cast<uint32_t>(row + 1);
    }
}

void HandedOut::Drop(size_t row) {
    if (wide_)
        wideRids_[row] = 0;
    else
        rids_[row] = 0;
}

HandedOut::UniqueKey* HandedOut::Key(int ordinal) {
    for (UniqueKey& key : unique_) {
        if (key.ordinal == ordinal)
            return &key;
    }
    return nullptr;
}

int64_t HandedOut::RowOf(UniqueKey& key, const uint8_t* img) {
    const size_t rows = Rows();
    auto holds = [&](size_t row) {
        if (!Same(key, KeptRow(row), &Member::kept, img, &Member::offset))
            return false;
        // The row after a match is where the next search of a long list starts.
        next_ = row + 1;
        return true;
    };
    if (rows <= kScanned) {
        for (size_t row = 0; row < rows; ++row) {
            if (holds(row))
                return static_cast<int64_t>(row);
        }
        return -1;
    }
    // Rows are mostly changed in the order they were handed out: the few
    // after the last one found are tried first.
    for (size_t row = next_; row < rows && row < next_ + kAhead; ++row) {
        if (holds(row))
            return static_cast<int64_t>(row);
    }
    // Slots are built on the first hashed lookup and Add does not update them, so such a lookup
    // sees only the rows listed before it.
    if (key.slots.empty())
        Make(key);
    const size_t mask = key.slots.size() - 1;
    size_t at = Hash(key, img, &Member::offset) & mask;
    // The probe ends at an empty slot. Dropped rows stay in the table, so Find's rid check rejects
    // them.
    for (; key.slots[at] != 0; at = (at + 1) & mask) {
        if (const size_t row = key.slots[at] - 1; holds(row))
            return static_cast<int64_t>(row);
    }
    return -1;
}

bool HandedOut::Find(int ordinal, const uint8_t* img, Found& found) {
    UniqueKey* key = listed_ ? Key(ordinal) : nullptr;
    const int64_t row = key ? RowOf(*key, img) : -1;
    // A row that matches but was dropped (rid 0) counts as not found.
    if (row < 0 || RidAt(static_cast<size_t>(row)) == 0)
        return false;
    found.row = static_cast<size_t>(row);
    found.rid = RidAt(found.row);
    return true;
}

uint64_t HandedOut::ChangedColumns(size_t row, const uint8_t* img) const {
    const uint8_t* kept = KeptRow(row);
    uint64_t changed = 0;
    // By value, as Find compares: the columns of the key a row was found by
    // always count as unchanged, so the write checks them.
    for (const Column& c : exact_) {
        if (!codec::SameValue(c.shape, kept + c.kept, img + c.offset))
            changed |= ColumnBit(c.k);
    }
    for (const Column& c : hashed_) {
        if (kept[c.kept] != ValueHash(c, img))
            changed |= ColumnBit(c.k);
    }
    return changed;
}

void HandedOut::Written(size_t row, int ordinal, const uint8_t* img) {
    // After a write through the key `ordinal`, any other unique key whose values now differ from
    // the kept copy makes the row unfindable, so a later lookup by stale values cannot return it.
    for (const UniqueKey& key : unique_) {
        if (key.ordinal != ordinal &&
            !Same(key, KeptRow(row), &Member::kept, img, &Member::offset)) {
            Drop(row);
            return;
        }
    }
}

// Drops the listed row that matches the image under each unique key, for example once that row is
// gone.
void HandedOut::Forget(const uint8_t* img) {
    if (!listed_)
        return;
    for (UniqueKey& key : unique_) {
        if (const int64_t row = RowOf(key, img); row >= 0)
            Drop(static_cast<size_t>(row));
    }
}

void HandedOut::Changed(const uint8_t* before, const uint8_t* after) {
    if (!listed_)
        return;
    // Only keys whose values differ between before and after are looked up, by the old values, and
    // the row they find is dropped.
    for (UniqueKey& key : unique_) {
        if (Same(key, before, &Member::offset, after, &Member::offset))
            continue;
        if (const int64_t row = RowOf(key, before); row >= 0)
            Drop(static_cast<size_t>(row));
    }
}

}  // namespace qordb

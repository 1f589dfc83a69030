/*
 * Collects tables, fields, groups, compound keys, gaps, files and an engine header, then
 * serialises them into one image. Each field gets its offset from its table's running position
 * when it is declared. Every declaration goes to the last table begun, so a table's fields sit
 * together in the global field list. Build writes the header counts, file entries, record entries,
 * field entries and key entries, then the table and field names one per line. The lookups answer
 * ids, data lengths and offsets from the same specs, and every refused declaration throws
 * std::invalid_argument.
 */
#include "qordbcli/image/ImageBuilder.h"

#include <algorithm>
#include <cstring>

#include "qordbcli/qordbcli_abi.h"

namespace qordb {

// A compound key ('k') takes no record bytes; -1 marks an unknown type code.
int TypeWidth(char type, int length) {
    switch (type) {
        case 'F':
            return 8;
        case 'd':
        case 'f':
        case 'i':
        case 'l':
            return 4;
        case 's':
            return 2;
        case 'c':
        case 'g':
            return length;
        case 'k':
            return 0;
        default:
            return -1;
    }
}

namespace {

bool SameName(std::string_view a, std::string_view b) {
    // True only for equal lengths and equal letters ignoring ASCII case; other bytes compare as
    // they are.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
        return up(x) == up(y);
    });
}

// A record's length is a signed 16-bit number: its data offset and every byte
// laid out must fit.
constexpr int64_t kMaxRecordLength = 32767;

template <class T>
void Append(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

ImageBuilder::TableSpec& ImageBuilder::Current() {
    // Fields, groups, keys and gaps all go to the last table, so each needs a Table call before
    // it.
    if (tables_.empty()) {
        throw std::invalid_argument("a field before any table");
    }
    return tables_.back();
}

void ImageBuilder::Reserve(const std::string& what, int64_t bytes) {
    const TableSpec& t = Current();
    // Everything laid out must end within the record: with dataOffset 10 and position 32760, a
    // 4-byte field would end at 32774 and is refused. Negative sizes are refused too.
    if (bytes < 0 || t.dataOffset + static_cast<int64_t>(t.pos) + bytes > kMaxRecordLength) {
        throw std::invalid_argument(what + ": the record of " + t.name + " would not fit " +
                                    std::to_string(kMaxRecordLength) + " bytes");
    }
}

ImageBuilder& ImageBuilder::Table(std::string name, int dataOffset) {
    if (dataOffset < 0 || dataOffset > kMaxRecordLength) {
        throw std::invalid_argument("table " + name + ": offset " + std::to_string(dataOffset) +
                                    " is not within 0.." + std::to_string(kMaxRecordLength));
    }
    // Names are unique ignoring ASCII case, the same rule FindTable uses.
    for (const TableSpec& t : tables_) {
        if (SameName(t.name, name))
            throw std::invalid_argument("table " + name + " is declared twice");
    }
    // firstField is the global index that the table's first field will get.
    tables_.push_back(
        TableSpec{std::move(name), dataOffset, 0, 0, static_cast<int>(fields_.size()), {}});
    return *this;
}

ImageBuilder& ImageBuilder::Field(std::string name, char type, int length, char keyKind,
                                  int flags) {
    TableSpec& t = Current();
    if ((type == 'c' || type == 'g') && length <= 0) {
        throw std::invalid_argument("field " + name + ": a '" + std::string(1, type) +
                                    "' field needs a length");
    }
    int width = TypeWidth(type, length);
    // 'k' has a width of 0 yet is refused here: compound keys come only through Compound.
    if (width < 0 || type == 'k') {
        throw std::invalid_argument(std::string("unknown field type ") + type);
    }
    if (length < 0 || length > kMaxRecordLength) {
        throw std::invalid_argument("field " + name + ": length " + std::to_string(length));
    }
    Reserve("field " + name, width);
    // A length of 0 takes the width, so an 'l' field records length 4.
    if (length == 0) {
        length = width;
    }
    t.fields.push_back(static_cast<int>(fields_.size()));
    fields_.push_back(
        FieldSpec{std::move(name), type, length, keyKind, flags, t.dataOffset + t.pos});
    // pos moves on by the width, while end keeps the furthest byte reached, which Group and Gap
    // can push further.
    t.pos += width;
    t.end = std::max(t.end, t.pos);
    return *this;
}

ImageBuilder& ImageBuilder::Group(std::string name, int length, char keyKind) {
    if (length <= 0) {
        throw std::invalid_argument("group " + name + ": a group needs a length");
    }
    Reserve("group " + name, length);
    TableSpec& t = Current();
    t.fields.push_back(static_cast<int>(fields_.size()));
    fields_.push_back(FieldSpec{std::move(name), 'g', length, keyKind, 0, t.dataOffset + t.pos});
    // A group takes bytes from the current position without moving pos, so the fields declared
    // after it lie inside it: a 16-byte group at 0 followed by two 'l' fields puts them at 0 and
    // 4, and end stays 16.
    t.end = std::max(t.end, t.pos + length);
    return *this;
}

ImageBuilder& ImageBuilder::Compound(std::string name, char keyKind,
                                     const std::vector<std::string>& members) {
    TableSpec& t = Current();
    int self = static_cast<int>(fields_.size());
    int first = static_cast<int>(keys_.size());
    for (const std::string& m : members) {
        // Each member must already be a field of this table; its key entry pairs the compound's
        // own field index with the member's.
        keys_.push_back(KeySpec{self, FindField(t, m)});
    }
    t.fields.push_back(self);
    // The compound has no bytes; its offset slot holds the index of its first key entry instead.
    fields_.push_back(FieldSpec{std::move(name), 'k', 0, keyKind, 0, first});
    return *this;
}

ImageBuilder& ImageBuilder::Gap(int bytes) {
    Reserve("gap " + std::to_string(bytes), bytes);
    TableSpec& t = Current();
    t.pos += bytes;
    t.end = std::max(t.end, t.pos);
    return *this;
}

ImageBuilder& ImageBuilder::File(std::string_view name, char type) {
    // Each entry is 60 zeroed bytes: the name is cut at 50 bytes, and the type byte goes at
    // kDbdFileTypeOffset.
    std::string entry(60, '\0');
    std::memcpy(entry.data(), name.data(), std::min<size_t>(name.size(), 50));
    entry[kDbdFileTypeOffset] = type;
    files_.push_back(entry);
    return *this;
}

ImageBuilder& ImageBuilder::EngineHeader(std::string_view eightBytes) {
    // Shorter text is padded with zeros, and longer text is cut at 8 bytes.
    engine_.assign(8, '\0');
    std::memcpy(engine_.data(), eightBytes.data(), std::min<size_t>(eightBytes.size(), 8));
    return *this;
}

std::string ImageBuilder::Build() const {
    DbdHeader h{};
    std::memcpy(h.engine, engine_.data(), 8);
    // Counts, lengths and offsets are narrowed to int16; the checks in Table, Field and Reserve
    // keep record lengths and laid-out offsets within 32767.
    h.files = static_cast<int16_t>(files_.size());
    h.records = static_cast<int16_t>(tables_.size());
    h.fields = static_cast<int16_t>(fields_.size());
    h.keys = static_cast<int16_t>(keys_.size());
    std::string out;
    Append(out, h);
    for (const std::string& f : files_) {
        out += f;
    }
    for (const TableSpec& t : tables_) {
        DbdRecordEntry r{};
        // The record length counts the data offset plus the furthest byte laid out.
        r.length = static_cast<int16_t>(t.dataOffset + t.end);
        r.dataOffset = static_cast<int16_t>(t.dataOffset);
        r.firstField = static_cast<int16_t>(t.firstField);
        r.fieldCount = static_cast<int16_t>(t.fields.size());
        Append(out, r);
    }
    // Fields go out table by table. Since every field was added to the last table, this is also
    // their global order, so firstField and the key entries' field indices match their positions
    // here.
    for (size_t ti = 0; ti < tables_.size(); ++ti) {
        for (int fi : tables_[ti].fields) {
            const FieldSpec& f = fields_[fi];
            DbdFieldEntry e{};
            e.keyKind = f.keyKind;
            e.type = f.type;
            e.length = static_cast<int16_t>(f.length);
            e.offset = static_cast<int16_t>(f.offset);
            e.record = static_cast<int16_t>(ti);
            e.flags = static_cast<int16_t>(f.flags);
            Append(out, e);
        }
    }
    for (const KeySpec& k : keys_) {
        DbdKeyEntry e{};
        e.keyField = static_cast<int16_t>(k.keyField);
        e.memberField = static_cast<int16_t>(k.member);
        Append(out, e);
    }
    for (const TableSpec& t : tables_) {
        out += t.name + "\n";
    }
    for (const FieldSpec& f : fields_) {
        out += f.name + "\n";
    }
    return out;
}

const ImageBuilder::TableSpec& ImageBuilder::FindTable(std::string_view name) const {
    for (const TableSpec& t : tables_) {
        if (SameName(t.name, name)) {
            return t;
        }
    }
    throw std::invalid_argument("unknown table " + std::string(name));
}

int ImageBuilder::FindField(const TableSpec& t, std::string_view name) const {
    for (int fi : t.fields) {
        if (SameName(fields_[fi].name, name)) {
            return fi;
        }
    }
    throw std::invalid_argument("unknown field " + std::string(name) + " of table " + t.name);
}

int32_t ImageBuilder::TableId(std::string_view table) const {
    const TableSpec& t = FindTable(table);
    // Tables are numbered from 10000 in declaration order, so the third table is 10002.
    return 10000 + static_cast<int32_t>(&t - tables_.data());
}

int32_t ImageBuilder::FieldId(std::string_view table, std::string_view field) const {
    const TableSpec& t = FindTable(table);
    int index = static_cast<int>(&t - tables_.data());
    // The id is the table index times 1000 plus the field's place within its table: the third
    // field of the third table gives 2002.
    return index * 1000 + (FindField(t, field) - t.firstField);
}

int ImageBuilder::DataLen(std::string_view table) const {
    // The data length excludes the table's data offset.
    return FindTable(table).end;
}

int ImageBuilder::Offset(std::string_view table, std::string_view field) const {
    const TableSpec& t = FindTable(table);
    // Offsets are relative to the start of the table's data.
    return fields_[FindField(t, field)].offset - t.dataOffset;
}

}  // namespace qordb

/*
 * Assembles a little-endian binary description image from builder calls recorded in order. Tables,
 * fields and compound keys accumulate in vectors, and Build lays them out in sequence: header
 * counts, 60-byte file entries, 12-byte table records, 20-byte field records, filler set, member
 * and sort entries, 8-byte key-member entries, then newline-ended names. The position methods
 * compute the same layout arithmetically, so a test can patch a built image with Put16. They agree
 * with an image only if the builder is unchanged since Build. Fields must follow a Table, and a
 * compound key can name only fields of the current table added before it.
 */
#include "DbdImageBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "qordbcli/image/ImageBuilder.h"

namespace qortest {

namespace {

// Only the low 16 bits are written, low byte first: -1 becomes FF FF, and 70000 (0x11170) is
// written as 0x1170.
void Append16(std::string& out, int32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// Byte i is seed*31+i+1 truncated to a char, so each filler kind starts at its own value: seed 1
// at 32, seed 2 at 63, seed 3 at 94.
void AppendPattern(std::string& out, size_t size, int seed) {
    for (size_t i = 0; i < size; ++i)
        out += static_cast<char>(seed * 31 + static_cast<int>(i) + 1);
}

}  // namespace

DbdImageBuilder& DbdImageBuilder::EngineHeader(const std::string& bytes) {
    // Longer input is cut to eight bytes, and shorter input is padded with zeros.
    engine_ = bytes.substr(0, 8);
    engine_.resize(8, '\0');
    return *this;
}

DbdImageBuilder& DbdImageBuilder::File(const std::string& name, char type) {
    // The name is cut at 50 bytes, so it never reaches the type byte at 51; the rest of the 60
    // bytes is zero.
    std::string entry = name.substr(0, 50);
    entry.resize(60, '\0');
    entry[51] = type;
    files_.push_back(entry);
    return *this;
}

DbdImageBuilder& DbdImageBuilder::Table(const std::string& name, int16_t dataOffset) {
    // firstField marks where this table's fields begin in the shared fields_ list. Every field
    // added until the next Table belongs to it.
    tables_.push_back({name, dataOffset, 0, fields_.size()});
    return *this;
}

DbdImageBuilder& DbdImageBuilder::Field(const std::string& name, char type, int16_t length,
                                        char keyKind, int16_t flags) {
    if (tables_.empty())
        throw std::logic_error("Field before Table");
    TableDef& t = tables_.back();
    // A negative width from TypeWidth becomes length 0.
    if (length == 0)
        length = static_cast<int16_t>(std::max(0, qordb::TypeWidth(type, 0)));
    // The offset is the data offset plus the bytes used so far. A table at offset 4 gives an 'i'
    // field offset 4 and a following 's' field offset 8.
    fields_.push_back(
        {name, type, length, keyKind, flags, static_cast<int16_t>(t.dataOffset + t.size), {}});
    fieldTable_.push_back(tables_.size() - 1);
    t.size = static_cast<int16_t>(t.size + length);
    return *this;
}

DbdImageBuilder& DbdImageBuilder::Group(const std::string& name, int16_t length, char keyKind) {
    Field(name, 'g', length, keyKind);
    // The group's length is taken back, so the next field starts at the group's own offset and the
    // fields inside it fill the group. A group of 6 at offset 0 followed by 'i' and 's' gives
    // offsets 0, 0 and 4, with size 6.
    tables_.back().size = static_cast<int16_t>(tables_.back().size - length);
    return *this;
}

DbdImageBuilder& DbdImageBuilder::CompoundKey(const std::string& name,
                                              const std::vector<std::string>& members,
                                              char keyKind) {
    if (tables_.empty())
        throw std::logic_error("CompoundKey before Table");
    // A compound key adds no data bytes and leaves the table's size unchanged. Its length is the
    // sum of its members' lengths.
    FieldDef key{name, 'k', 0, keyKind, 0, 0, {}};
    for (const std::string& member : members) {
        // The search starts at the current table's first field. A duplicated name therefore
        // resolves to its first occurrence in this table.
        size_t i = tables_.back().firstField;
        while (i < fields_.size() && fields_[i].name != member)
            ++i;
        if (i == fields_.size())
            throw std::logic_error("unknown key member " + member);
        key.members.push_back(i);
        key.length = static_cast<int16_t>(key.length + fields_[i].length);
    }
    fields_.push_back(key);
    fieldTable_.push_back(tables_.size() - 1);
    return *this;
}

DbdImageBuilder& DbdImageBuilder::Sets(int count) {
    sets_ = count;
    return *this;
}
DbdImageBuilder& DbdImageBuilder::Members(int count) {
    members_ = count;
    return *this;
}
DbdImageBuilder& DbdImageBuilder::Sorts(int count) {
    sorts_ = count;
    return *this;
}

// Only 'k' fields have members, and each member becomes one key entry.
size_t DbdImageBuilder::KeyCount() const {
    size_t n = 0;
    for (const FieldDef& f : fields_)
        n += f.members.size();
    return n;
}

// The header is 22 bytes: eight engine bytes and seven 16-bit counts.
size_t DbdImageBuilder::RecordPos(size_t index) const {
    return 22 + 60 * files_.size() + 12 * index;
}
size_t DbdImageBuilder::FieldPos(size_t index) const {
    return RecordPos(tables_.size()) + 20 * index;
}
size_t DbdImageBuilder::KeyPos(size_t index) const {
    return FieldPos(fields_.size()) + 12 * sets_ + 8 * members_ + 4 * sorts_ + 8 * index;
}
size_t DbdImageBuilder::NamesPos() const {
    return KeyPos(KeyCount());
}

void DbdImageBuilder::Put16(std::string& image, size_t pos, int16_t value) {
    image[pos] = static_cast<char>(value & 0xFF);
    image[pos + 1] = static_cast<char>((value >> 8) & 0xFF);
}

std::string DbdImageBuilder::Build() const {
    // The header count order here must match the order the position methods assume.
    std::string out = engine_;
    for (size_t count : {files_.size(), tables_.size(), fields_.size(), size_t(sets_),
                         size_t(members_), size_t(sorts_), KeyCount()})
        Append16(out, static_cast<int32_t>(count));
    for (const std::string& file : files_)
        out += file;
    for (size_t t = 0; t < tables_.size(); ++t) {
        const TableDef& table = tables_[t];
        // A table's fields run up to the next table's first field, so compound keys are counted
        // with their table.
        const size_t end = t + 1 < tables_.size() ? tables_[t + 1].firstField : fields_.size();
        Append16(out, 0);                              // file
        Append16(out, table.dataOffset + table.size);  // length
        Append16(out, table.dataOffset);               // data offset
        Append16(out, static_cast<int32_t>(table.firstField));
        Append16(out, static_cast<int32_t>(end - table.firstField));
        // The table's index is written into the flags slot.
        Append16(out, static_cast<int32_t>(t));  // flags: carried
    }
    std::string keys;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const FieldDef& f = fields_[i];
        int32_t offset = f.offset;
        if (f.type == 'k') {
            // A key field's offset slot holds the index of its first key entry, since each entry
            // is 8 bytes.
            offset = static_cast<int32_t>(keys.size() / 8);
            for (size_t member : f.members) {
                Append16(keys, static_cast<int32_t>(i));
                Append16(keys, static_cast<int32_t>(member));
                Append16(keys, 7);  // carried engine values
                Append16(keys, static_cast<int32_t>(member) + 1);
            }
        }
        out += f.keyKind;
        out += f.type;
        Append16(out, f.length);
        for (int d = 0; d < 3; ++d)
            Append16(out, d == 0 ? 1 : 0);           // dimensions: carried
        Append16(out, f.keyKind == 'n' ? -1 : 0);    // key file: carried
        Append16(out, static_cast<int32_t>(i % 3));  // key number: carried
        Append16(out, offset);
        Append16(out, static_cast<int32_t>(fieldTable_[i]));
        Append16(out, f.flags);
    }
    AppendPattern(out, 12 * static_cast<size_t>(sets_), 1);
    AppendPattern(out, 8 * static_cast<size_t>(members_), 2);
    AppendPattern(out, 4 * static_cast<size_t>(sorts_), 3);
    // Key entries are gathered during the field loop but written after the fillers, which is where
    // KeyPos puts them.
    out += keys;
    // All table names come first, then all field names, starting at NamesPos.
    for (const TableDef& t : tables_)
        out += t.name + '\n';
    for (const FieldDef& f : fields_)
        out += f.name + '\n';
    return out;
}

}  // namespace qortest

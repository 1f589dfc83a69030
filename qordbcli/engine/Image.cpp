/*
 * Decodes a description image and checks it into a Dictionary of TableDefs. The image is a header
 * of seven counts, then seven entry tables laid end to end (file, record, field, set, member, sort
 * and key tables), then one newline-ended name per record and then per field. Each record becomes
 * a table whose fields are the consecutive run of field entries naming that record. Compound 'k'
 * fields take their member ordinals from the key table. The lookups map table ids as 10000 + index
 * and key ids as index * 1000 + ordinal.
 */
#include "qordbcli/engine/Image.h"

#include <cstring>

#include "qordbcli/engine/Text.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"

namespace qordb {

// For a compound key the span is its member ordinals; for any other field it is a one-element span
// over the field's own ordinal, so it stays valid only while the FieldDef does.
std::span<const int> TableDef::KeyOrdinals(int ordinal) const {
    const FieldDef& f = fields[ordinal];
    if (f.type == 'k') {
        return f.members;
    }
    return {&f.ordinal, 1};
}

// Example: key id 3005 on the table of index 3 gives ordinal 5 if the table has more than five
// fields, else -1; on the table of index 2 it gives -1. DecodeImage refuses ordinals above 999, so
// the remainder cannot spill into the index.
int TableDef::OrdinalOfKeyId(int32_t keyId) const {
    if (keyId < 0 || keyId / 1000 != index) {
        return -1;
    }
    int ordinal = keyId % 1000;
    return ordinal < static_cast<int>(fields.size()) ? ordinal : -1;
}

const FieldDef* TableDef::Field(std::string_view name) const {
    for (const FieldDef& f : fields) {
        if (EqualNoCase(f.name, name)) {
            return &f;
        }
    }
    return nullptr;
}

// The subtraction is done in 64 bits so a very negative table id cannot wrap; for example, 10002
// gives tables[2] when at least three tables exist.
const TableDef* Dictionary::ByTableId(int32_t tableId) const {
    int64_t index = static_cast<int64_t>(tableId) - 10000;
    if (index < 0 || index >= static_cast<int64_t>(tables.size())) {
        return nullptr;
    }
    return &tables[static_cast<size_t>(index)];
}

const TableDef* Dictionary::ByName(std::string_view name) const {
    for (const TableDef& t : tables) {
        if (EqualNoCase(t.name, name)) {
            return &t;
        }
    }
    return nullptr;
}

namespace {

// Copying instead of casting lets entries sit at any alignment within the image.
template <class T>
T EntryAt(const uint8_t* base, size_t pos) {
    T entry;
    std::memcpy(&entry, base + pos, sizeof entry);
    return entry;
}

struct Reader {
    const uint8_t* image;
    size_t length;
    std::string* error;

    // Stores the reason only when the caller asked for one, and returns false so callers can write
    // return r.Fail(...).
    bool Fail(const std::string& why) {
        if (error) {
            *error = why;
        }
        return false;
    }
};

}  // namespace

bool DecodeImage(const void* imagePtr, size_t length, Dictionary& out, std::string* error) {
    Reader r{static_cast<const uint8_t*>(imagePtr), length, error};
    if (length < sizeof(DbdHeader) || !imagePtr) {
        return r.Fail("image shorter than its header");
    }
    DbdHeader h = EntryAt<DbdHeader>(r.image, 0);
    // This order must match the order of the tables in the image, since each table starts where
    // the one before it ends: start plus count times entry size.
    const int16_t counts[] = {h.files, h.records, h.fields, h.sets, h.members, h.sorts, h.keys};
    const size_t sizes[] = {sizeof(DbdFileEntry), sizeof(DbdRecordEntry), sizeof(DbdFieldEntry),
                            sizeof(DbdSetEntry),  sizeof(DbdMemberEntry), sizeof(DbdSortEntry),
                            sizeof(DbdKeyEntry)};
    size_t starts[7];
    size_t pos = sizeof(DbdHeader);
    for (int i = 0; i < 7; ++i) {
        // A negative count would wrap when cast to size_t.
        if (counts[i] < 0) {
            return r.Fail("negative count in the header");
        }
        starts[i] = pos;
        pos += static_cast<size_t>(counts[i]) * sizes[i];
        if (pos > length) {
            return r.Fail("tables run past the end of the image");
        }
    }
    auto record = [&](int i) { return EntryAt<DbdRecordEntry>(r.image, starts[1] + i * 12); };
    auto field = [&](int i) { return EntryAt<DbdFieldEntry>(r.image, starts[2] + i * 20); };
    auto key = [&](int i) { return EntryAt<DbdKeyEntry>(r.image, starts[6] + i * 8); };
    // Names follow the last table and are read from where pos was left. Once the image runs out,
    // pos stays past the end and every later name comes back empty.
    auto readName = [&]() {
        size_t begin = pos;
        while (pos < length && r.image[pos] != '\n') {
            ++pos;
        }
        std::string name(reinterpret_cast<const char*>(r.image) + begin, pos - begin);
        ++pos;
        return AsciiUpper(name);
    };
    std::vector<std::string> recordNames, fieldNames;
    for (int i = 0; i < h.records; ++i) {
        recordNames.push_back(readName());
    }
    for (int i = 0; i < h.fields; ++i) {
        fieldNames.push_back(readName());
    }

    Dictionary dict;
    for (int ri = 0; ri < h.records; ++ri) {
        DbdRecordEntry re = record(ri);
        TableDef t;
        t.name = recordNames[ri];
        t.index = ri;
        t.tableId = 10000 + ri;
        // Field offsets are rebased below so that 0 is the start of this data part.
        t.dataLen = re.length - re.dataOffset;
        if (re.dataOffset < 0 || t.dataLen < 0) {
            return r.Fail("record " + t.name + ": data offset outside the record");
        }
        if (re.firstField < 0 || re.firstField > h.fields) {
            return r.Fail("record " + t.name + ": first field outside the field table");
        }
        // A record's fields are the run starting at firstField; the run stops at the first field
        // entry of another record, or at the end of the table.
        for (int fi = re.firstField; fi < h.fields && field(fi).record == ri; ++fi) {
            DbdFieldEntry fe = field(fi);
            FieldDef f;
            f.name = fieldNames[fi];
            f.ordinal = static_cast<int>(t.fields.size());
            f.index = fi;
            f.type = fe.type;
            f.keyKind = fe.keyKind;
            f.length = fe.length;
            f.flags = fe.flags;
            f.width = TypeWidth(fe.type, fe.length);
            if (f.ordinal > 999) {
                return r.Fail("record " + t.name + ": more than 1000 fields");
            }
            if (f.width < 0 || (f.type == 'c' && f.width < 1)) {
                return r.Fail("field " + f.name + ": unknown type or bad length");
            }
            if (f.type == 'k') {
                f.offset = -1;
                // The members of a compound key are the key entries from fe.offset on while they
                // name this field; their count is not otherwise bounded.
                for (int ki = fe.offset; ki >= 0 && ki < h.keys && key(ki).keyField == fi; ++ki) {
                    // A member's ordinal is its distance from firstField, because a record's
                    // fields are consecutive and are numbered in that order.
                    int member = key(ki).memberField - re.firstField;
                    if (key(ki).memberField < re.firstField || key(ki).memberField >= h.fields ||
                        field(key(ki).memberField).record != ri ||
                        field(key(ki).memberField).type == 'k') {
                        return r.Fail("compound key " + f.name + ": member outside its record");
                    }
                    f.members.push_back(member);
                }
                if (f.members.empty()) {
                    return r.Fail("compound key " + f.name + " has no members");
                }
            } else {
                f.offset = fe.offset - re.dataOffset;
                if (f.offset < 0 || f.offset + f.width > t.dataLen) {
                    return r.Fail("field " + f.name + " lies outside its record's data");
                }
            }
            t.fields.push_back(std::move(f));
        }
        // A member can name a field past the end of the record's run, which is only known once the
        // run is complete.
        for (const FieldDef& f : t.fields) {
            for (int m : f.members) {
                if (m >= static_cast<int>(t.fields.size())) {
                    return r.Fail("compound key " + f.name + ": member outside its record");
                }
            }
        }
        dict.tables.push_back(std::move(t));
    }
    // On any failure `out` is left as it was, so a caller keeps its previous dictionary.
    out = std::move(dict);
    return true;
}

}  // namespace qordb

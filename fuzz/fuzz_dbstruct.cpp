// Fuzzes the description-image parser and the dictionary lookups. An input is
// either a raw image (first byte even) or a compact form (first byte odd)
// that expands small numbers into a well-shaped image, so that the lookups
// on accepted dictionaries are reached often. Invariants checked:
// refusal is always code 10070; an accepted image's written form parses back
// to the same bytes; no lookup reads outside the dictionary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbStruct.h"

namespace {

// A read cursor over the fuzz bytes. Byte gives 0 once the bytes run out and no longer moves, so
// Expand always finishes and pads a short input with zero bytes.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    void Small16(std::string& out) {  // one byte, sign-extended, as a 16-bit value
        const int16_t v = static_cast<int8_t>(Byte());
        out.append(reinterpret_cast<const char*>(&v), 2);
    }
    void Raw(std::string& out, size_t n) {
        for (size_t i = 0; i < n; ++i)
            out += static_cast<char>(Byte());
    }
    // Hands back every unread byte and leaves nothing more to read.
    std::string Rest() {
        std::string rest(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return rest;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Each of the seven counts is a byte modulo 7, so 0 to 6. The image is 8 raw bytes, then the
// counts, then sections sized by them. For example, counts[0] = 2 takes 120 raw bytes, each
// counts[2] entry is two letters and nine values, and counts[3..5] take 12, 8 and 4 raw bytes
// each. Any leftover input follows.
std::string Expand(Input in) {
    static const char kTypes[] = "FcdfilsgkX";
    int16_t counts[7];
    for (int16_t& c : counts)
        c = static_cast<int16_t>(in.Byte() % 7);
    std::string image;
    in.Raw(image, 8);
    // The counts go in as 14 bytes in host byte order.
    image.append(reinterpret_cast<const char*>(counts), sizeof counts);
    in.Raw(image, 60 * static_cast<size_t>(counts[0]));
    for (int r = 0; r < counts[1]; ++r)
        for (int v = 0; v < 6; ++v)
            in.Small16(image);
    for (int f = 0; f < counts[2]; ++f) {
        image += static_cast<char>(in.Byte() & 1 ? 'u' : 'n');
        // Subtracting 1 leaves out the string's terminating NUL, so the index runs 0 to 9 over the
        // ten letters.
        image += kTypes[in.Byte() % (sizeof kTypes - 1)];
        for (int v = 0; v < 9; ++v)
            in.Small16(image);
    }
    in.Raw(image, 12 * static_cast<size_t>(counts[3]) + 8 * static_cast<size_t>(counts[4]) +
                      4 * static_cast<size_t>(counts[5]));
    for (int k = 0; k < counts[6]; ++k)
        for (int v = 0; v < 4; ++v)
            in.Small16(image);
    return image + in.Rest();
}

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

void ExerciseLookups(const DbStruct& d) {
    const StrVector tables = d.GetRecordNames();
    for (size_t r = 0; r < tables.size(); ++r) {
        const int32_t tableId = d.GetTableId(tables[r]);
        // Ids start at 10000 and may rise no faster than the name list. So the third name (r = 2)
        // must map to 10000, 10001 or 10002.
        Check(tableId >= 10000 && tableId <= 10000 + static_cast<int32_t>(r));
        StrVector fields;
        d.GetTableFieldNames(tableId, fields, true);
        for (const std::string& field : fields) {
            const int32_t id = d.GetFieldId(tables[r], field);
            // -1 is the lookup's refusal, but each name just listed for this table must be found.
            Check(id != -1);
            d.GetFieldEntry(id);
            std::string table;
            // Going back from the id must give the same field name, and it must fill in the table
            // that was searched.
            Check(d.GetFieldName(id, &table) == field && table == tables[r]);
            StrVector members;
            d.GetKeyMembersOrSelf(tables[r], field, members);
            d.IsKeyMember(tables[r], field, field);
            d.GetFieldLength(tables[r], field, true);
            d.GetSqlFieldInfo(id);
            d.FindCompoundKey(tables[r], members);
        }
        d.GetUniqueKeyField(tableId);
        d.GetRecordLength(tables[r]);
    }
}

// Takes its own cursor from the start of the whole input, first byte included. It builds eight ids
// big-endian, four bytes each; for example, 00 00 27 10 gives 10000.
void ExerciseIds(const DbStruct& d, Input in) {
    for (int i = 0; i < 8; ++i) {
        int32_t id = 0;
        for (int b = 0; b < 4; ++b)
            id = static_cast<int32_t>((static_cast<uint32_t>(id) << 8) | in.Byte());
        // Any id may be refused by raising DbDescError, which counts as an answer.
        try {
            d.GetFieldEntry(id);
        } catch (const DbDescError&) {
        }
        try {
            d.GetRecordEntry(id);
        } catch (const DbDescError&) {
        }
        QoVector<DbdKeyEntry> keys;
        d.GetKeyEntries(id, keys);
        StrVector names;
        d.GetKeyMemberNames(id, names);
        d.GetTableName(id);
        d.GetFieldName(id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs over 1 MiB are skipped, keeping each run short and the size cast to int32 in range.
    if (size == 0 || size > (1u << 20))
        return 0;
    // The first byte only picks the form and is never part of the image.
    const std::string image = (data[0] & 1)
                                  ? Expand(Input(data + 1, size - 1))
                                  : std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
    DbStruct d;
    try {
        d.Parse(image.data(), static_cast<int32_t>(image.size()));
    } catch (const DbDescError& e) {
        Check(e.GetErrCode() == DbStruct::kBadImage);
        // A refused parse must leave the dictionary as it was before, header only.
        Check(d.Image().size() == sizeof(DbdHeader));  // still the empty dictionary
        return 0;
    }
    const std::string written = d.Image();
    DbStruct again;
    // This parse has no try, so refusing a form the parser wrote itself ends the run as a crash.
    again.Parse(written.data(), static_cast<int32_t>(written.size()));
    Check(again.Image() == written);
    ExerciseLookups(d);
    ExerciseIds(d, Input(data, size));
    return 0;
}

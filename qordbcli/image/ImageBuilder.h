// Builds description images (the packed dictionary layout) field by field:
// for the engine's own system database, the qordb-admin tool and tests.
//
//   std::string image = qordb::ImageBuilder()
//       .Table("ITEMS")
//       .Field("ID", 'l', 0, 'u')          // unique key
//       .Field("NAME", 'c', 32, 'd')       // key with duplicates
//       .Field("PRICE", 'F')
//       .Compound("BYNAME", 'u', {"NAME", "ID"})
//       .Build();
//
// Fields are laid out one after another from the table's data offset; a group
// covers the fields declared after it (it takes no bytes of its own). A
// record holds at most 32767 bytes: offsets, lengths and gaps beyond that,
// negative ones and groups without a length throw std::invalid_argument. Table
// and field ids follow the dictionary rule: 10000 + record index, record
// index x 1000 + ordinal.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qordb {

// The bytes a field of a type letter takes in a record: F 8; d f i l 4; s 2;
// c and g their length; k (a compound key) none. -1 for an unknown letter.
int TypeWidth(char type, int length);

class ImageBuilder {
  public:
    // Starts a record type. Its stored records start with `dataOffset` bytes
    // that are not part of the data exchanged. A name given twice (in any
    // case) is refused.
    ImageBuilder& Table(std::string name, int dataOffset = 0);
    // A field of the current table. length 0 takes the type's width (required
    // for 'c'). keyKind: 'u' unique, 'n' none, other letters duplicates allowed.
    // flags: 4 = unsigned ('c': bytes without terminator).
    ImageBuilder& Field(std::string name, char type, int length = 0, char keyKind = 'n',
                        int flags = 0);
    // A group field spanning the next `length` bytes of the record.
    ImageBuilder& Group(std::string name, int length, char keyKind = 'n');
    // A compound key over earlier fields of the current table, in key order.
    ImageBuilder& Compound(std::string name, char keyKind, const std::vector<std::string>& members);
    // Unused bytes in the data part.
    ImageBuilder& Gap(int bytes);
    // A file entry; type 'd' marks a data file.
    ImageBuilder& File(std::string_view name, char type = 'd');
    ImageBuilder& EngineHeader(std::string_view eightBytes);

    std::string Build() const;

    // Layout of what was declared; throw std::invalid_argument for unknown names.
    int32_t TableId(std::string_view table) const;
    int32_t FieldId(std::string_view table, std::string_view field) const;
    int DataLen(std::string_view table) const;
    int Offset(std::string_view table, std::string_view field) const;  // within the data part

  private:
    struct FieldSpec {
        std::string name;
        char type;
        int length;
        char keyKind;
        int flags;
        int offset;  // in the stored record; key-table index for 'k'
    };
    struct TableSpec {
        std::string name;
        int dataOffset;
        int pos;  // next free byte of the data part
        int end;  // data length
        int firstField;
        std::vector<int> fields;  // global field indexes
    };
    struct KeySpec {
        int keyField;
        int member;
    };

    TableSpec& Current();
    // Throws std::invalid_argument when `bytes` more from the current position
    // would not fit the record (or are negative).
    void Reserve(const std::string& what, int64_t bytes);
    const TableSpec& FindTable(std::string_view name) const;
    int FindField(const TableSpec& t, std::string_view name) const;

    std::string engine_ = std::string(8, '\0');
    std::vector<std::string> files_;
    std::vector<TableSpec> tables_;
    std::vector<FieldSpec> fields_;
    std::vector<KeySpec> keys_;
};

}  // namespace qordb

// Builds description images byte by byte for the tests of the client's
// description parser, independently of the stand-in's qordb::ImageBuilder: a
// header, file entries, tables with their fields (offsets assigned in order
// from the table's data offset), group fields, compound keys, carried set,
// member and sort entries and recognisable carried bytes, and the positions
// of the entries for tests that damage an image. Services of tests are built
// with qordb::ImageBuilder (through FixtureService).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qortest {

class DbdImageBuilder {
  public:
    // The eight engine bytes at the start of the header (padded with zeros).
    DbdImageBuilder& EngineHeader(const std::string& bytes);
    // A file entry: the name from byte 0, the type letter at byte 51.
    DbdImageBuilder& File(const std::string& name, char type = 'd');
    // Starts a table; the fields that follow belong to it.
    DbdImageBuilder& Table(const std::string& name, int16_t dataOffset = 0);
    // A field at the table's next free offset. Length 0 takes the type
    // letter's width (F 8; d f i l 4; s 2).
    DbdImageBuilder& Field(const std::string& name, char type, int16_t length = 0,
                           char keyKind = 'n', int16_t flags = 0);
    // A group field over the next `length` bytes: the fields that follow fill it.
    DbdImageBuilder& Group(const std::string& name, int16_t length, char keyKind = 'n');
    // A compound key over fields of the current table named before it.
    DbdImageBuilder& CompoundKey(const std::string& name, const std::vector<std::string>& members,
                                 char keyKind = 'u');
    // Carried entries, filled with recognisable bytes.
    DbdImageBuilder& Sets(int count);
    DbdImageBuilder& Members(int count);
    DbdImageBuilder& Sorts(int count);

    std::string Build() const;

    // Where entries start in the built image.
    size_t RecordPos(size_t index) const;
    size_t FieldPos(size_t index) const;
    size_t KeyPos(size_t index) const;
    size_t NamesPos() const;
    // Writes a little-endian 16-bit value into an image.
    static void Put16(std::string& image, size_t pos, int16_t value);

  private:
    struct FieldDef {
        std::string name;
        char type;
        int16_t length;
        char keyKind;
        int16_t flags;
        int16_t offset;
        std::vector<size_t> members;  // field indexes, for 'k'
    };
    struct TableDef {
        std::string name;
        int16_t dataOffset;
        int16_t size = 0;  // bytes of the data part used so far
        size_t firstField;
    };
    size_t KeyCount() const;

    std::string engine_ = std::string("QDB\x05\x01\0\x10\0", 8);
    std::vector<std::string> files_;
    std::vector<TableDef> tables_;
    std::vector<FieldDef> fields_;
    std::vector<size_t> fieldTable_;  // table index of each field
    int sets_ = 0;
    int members_ = 0;
    int sorts_ = 0;
};

}  // namespace qortest

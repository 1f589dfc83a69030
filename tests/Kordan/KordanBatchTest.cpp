// Kordan's batch text and the cell layout of its result printer, in-process
// with Kordan's own string table.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "Utils/Kordan/SqlResultPrinter.h"
#include "Utils/Kordan/UpgradeSql.h"

namespace {

// The batch as written down in the SQL fixtures (code page 1250, no line end).
std::string ExpectedBatch() {
    std::ifstream in(QOR_FIXTURES "/sql/upgrade-batch.sql", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(KordanBatchTest, TheBatchIsTheUpgradeTextByteForByte) {
    const std::string sql = BuildUpgradeSql();
    EXPECT_EQ(sql.size(), 14393u);
    EXPECT_EQ(std::count(sql.begin(), sql.end(), ';'), 113);
    EXPECT_EQ(sql, ExpectedBatch());
    EXPECT_EQ(UpgradeSql(), sql);
}

DbdFieldEntry Field(char type, int16_t length = 0) {
    DbdFieldEntry entry{};
    entry.type = type;
    entry.length = length;
    return entry;
}

TEST(KordanBatchTest, ColumnWidthsFollowTheFieldTypeUnlessTheLabelIsLonger) {
    struct Case {
        DbdFieldEntry field;
        std::string label;
        int fieldWidth, columnWidth;
    } cases[] = {
        {Field('F', 8), "A", 16, 16},
        {Field('f', 4), "A", 16, 16},
        {Field('c', 30), "NAME", 31, 31},
        {Field('c', 1), "FLAG", 2, 5},
        {Field('i', 2), "ID", 12, 12},
        {Field('l', 4), "ABCDEFGHIJK", 12, 12},
        {Field('l', 4), "ABCDEFGHIJKL", 12, 13},  // as long as the width: raised
        {Field('s', 2), "KILOMETERS", 6, 11},
        {Field('d', 4), "DAY", 10, 10},
        {Field('k', 0), "KEY", 10, 10},
        {Field('c', 32767), "TEXT", 32768, 32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FieldDisplayWidth(c.field), c.fieldWidth) << c.field.type << c.label;
        EXPECT_EQ(ColumnWidth(c.field, c.label), c.columnWidth) << c.field.type << c.label;
    }
}

TEST(KordanBatchTest, CellsArePaddedAndNeverCut) {
    std::string line;
    AppendCell(line, "ab", 5);
    AppendCell(line, "100%s", 3);
    EXPECT_EQ(line, "ab    100%s ");
    // A value far beyond the widest column is written whole.
    const std::string huge(70000, 'x');
    line.clear();
    AppendCell(line, huge, 32768);
    EXPECT_EQ(line, huge + " ");
    line.clear();
    AppendCell(line, "", 32768);
    EXPECT_EQ(line, std::string(32769, ' '));
}

}  // namespace

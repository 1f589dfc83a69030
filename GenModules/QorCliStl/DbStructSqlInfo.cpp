// The SQL type, length and precision of a database's fields, read from the
// catalogue tables of the system database into the dictionary. Kept apart
// from the image parser: it reads through tables (RecTable), which stand on
// the record layer above the dictionary.
#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbStruct.h"
#include "GenModules/QorCliStl/RecTable.h"

namespace {

// Places each list before its first row; NextStoredRow then visits every row.
constexpr int32_t kBeforeFirst = DbDesc::kBeforeFirst;
constexpr int32_t kTypeMask = 255;
constexpr int32_t kTypeFlag = 256;

}  // namespace

void DbStruct::ApplySqlRow(const std::string& table, const std::string& field, int32_t sqlType,
                           int16_t length, int16_t precision) {
    const int32_t index = FieldIndex(GetFieldId(table, field));
    if (index < 0 || static_cast<size_t>(index) >= sqlInfo_.size())
        return;  // a catalogue row of a field this dictionary does not hold
    SqlFieldInfo& info = sqlInfo_[static_cast<size_t>(index)];
    info.sqlType = sqlType & kTypeMask;
    info.length = length;
    info.precision = precision;
    info.flag = (sqlType & kTypeFlag) != 0 ? 1 : 0;
    // What was remembered of the dictionary no longer shows it.
    stamp_ = NextStamp();
}

void DbStruct::ReadSqlInfo(int32_t dbId, const DbDesc* sysDb) {
    if (!sysDb)
        return;
    // The catalogue is walked on a copy, so the caller's SYSDB description
    // keeps its record buffers and rows.
    DbDesc sys(*sysDb);
    RecTable tables(sys, "tables");
    RecTable fields(sys, "fields");
    // Applies every fetched "fields" row; `tableName` reads the row's table.
    const auto apply = [&](const RecFld& tableName) {
        while (fields.NextStoredRow())
            ApplySqlRow(tableName.GetString(), fields.GetFld("fldname").GetString(),
                        fields.GetFld("sqltype").GetLong(), fields.GetFld("length").GetShort(),
                        fields.GetFld("precision").GetShort());
    };
    if (tables.HasAlias("id", false)) {
        tables.GetFld("id").SetLong(dbId);
        tables.FindList("id", kBeforeFirst);
        while (tables.NextStoredRow()) {
            fields.GetFld("tableid").SetLong(tables.GetFld("tableid").GetLong());
            fields.FindList("tableid", kBeforeFirst);
            apply(tables.GetFld("tabname"));
        }
        return;
    }
    // The older catalogue: each "fields" row names its tablespace and table.
    RecTable spaces(sys, "tablespace");
    spaces.GetFld("dbid").SetLong(dbId);
    spaces.FindRecByKey("dbid", kBeforeFirst);
    fields.GetFld("tspname").SetString(spaces.GetFld("name").GetString());
    fields.FindList("tspname", kBeforeFirst);
    apply(fields.GetFld("tabname"));
}

// The record layer: one record type of one database on one SQLite
// connection. Rows are (record number, exact image); every write keeps the
// typed columns in step with the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qordbcli/engine/Image.h"
#include "qordbcli/engine/Sql.h"

namespace qordb {

struct Row {
    int64_t rid = 0;
    std::string img;

    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(img.data()); }
};

enum class Direction { First, Last, Next, Prev };

// The conditions of a list query on a key: equal, at least, at most, both.
enum class Bounds { Equal, AtLeast, AtMost, Between };

class TableStore {
  public:
    TableStore(Sql& sql, int32_t dbId, const TableDef& table);

    const TableDef& Def() const { return table_; }

    std::optional<Row> ByRid(int64_t rid);
    // Throws Failure 10005 when a unique key already holds the values.
    int64_t Insert(const uint8_t* img);
    void Update(int64_t rid, const uint8_t* img);
    bool Delete(int64_t rid);
    void DeleteAll();
    int64_t Count();

    // The row next to `from` in the order of the key field `ordinal` (-1:
    // record number), ties by record number. From none: First/Last. With
    // `match`, only rows whose key equals the key in that image.
    std::optional<Row> Step(int ordinal, Direction dir, const Row* from, const uint8_t* match);
    // The same, next to the stored row `rid`; none as well when that row is
    // gone (the caller tells the two apart).
    std::optional<Row> StepFromRid(int ordinal, Direction dir, int64_t rid, const uint8_t* match);
    // Rows whose key value lies within the bounds taken from the images, in
    // key order (record number order for -1, which takes no bounds).
    std::vector<Row> Select(int ordinal, Bounds bounds, const uint8_t* low, const uint8_t* high);
    // Rows whose key equals the key in `match` (any order of ties).
    std::vector<Row> Matches(int ordinal, const uint8_t* match);

  private:
    // Binds the image and its columns from parameter 1; the next free index.
    int BindColumns(Statement& s, const uint8_t* img);
    std::vector<std::string> KeyColumns(int ordinal) const;
    int BindKey(Statement& s, int index, int ordinal, const uint8_t* img);

    Sql& sql_;
    const TableDef& table_;
    std::string name_;
    std::string insertSql_;
    std::string updateSql_;
};

}  // namespace qordb

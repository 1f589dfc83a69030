// The record layer: one record type of one database on one SQLite
// connection. Rows are (record number, exact image); every write keeps the key
// columns in step with the image, and every read checks that they are. Each statement is prepared
// once, when the table first needs it, and kept while the table's store lives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

// The bit that stands for a table's k-th key column in a set of them: beyond
// 63 columns one bit for all, every bit of the set but the top one.
inline uint64_t ColumnBit(size_t k) {
    return k < 63 ? uint64_t{1} << k : ~uint64_t{0} >> 1;
}

// Whether two images hold the same value of the key of field `ordinal`.
bool SameKey(const TableDef& table, int ordinal, const uint8_t* a, const uint8_t* b);

class TableStore {
  public:
    // `source`: what the store reads instead of the table, a query over it
    // that yields the same columns (such a store only reads).
    TableStore(Sql& sql, int32_t dbId, const TableDef& table, std::string source = {});
    ~TableStore();
    TableStore(const TableStore&) = delete;
    TableStore& operator=(const TableStore&) = delete;

    const TableDef& Def() const { return table_; }

    // The stored row of a record number into `out` (may be null: only whether
    // it is there).
    bool ByRid(int64_t rid, Row* out);
    // A number above every number the table ever gave. Throws Failure 10005
    // when a unique key already holds the values.
    int64_t Insert(const uint8_t* img);
    // Writes `img` over the row whose stored image is `old`, with only the key
    // columns whose fields changed; nothing when the image is the same.
    void Update(int64_t rid, const uint8_t* img, const uint8_t* old);
    // Writes `img` over the row `rid`, setting the key columns `changed`
    // names (ColumnBit), while each of the row's other key columns holds the
    // value `img` does, compared as the key search compares it; false, and
    // nothing written, when the row does not. Only those columns are checked:
    // the ones set are written whatever the row held, so a caller that
    // names the record by a key leaves that key's columns out of `changed`.
    bool UpdateIfUnchanged(int64_t rid, const uint8_t* img, uint64_t changed);
    // A deleted last record's number is remembered, so it is never given again.
    bool Delete(int64_t rid);
    void DeleteAll();
    int64_t Count();

    // The row next to `from` in the order of the key field `ordinal` (-1:
    // record number), ties by record number; from none: the first or last.
    // With `match`, only rows whose key equals the key in that image. With
    // `keepOpen` (inside a transaction) the read stays open, and the next step
    // from the row it reached continues it, until a write or the end of the
    // transaction.
    bool Step(int ordinal, Direction dir, const Row* from, const uint8_t* match, Row& out,
              bool keepOpen = false);

    using Visit = std::function<void(int64_t rid, const uint8_t* img)>;
    // Rows whose key value lies within the bounds taken from the images, in
    // key order (record number order for -1, which takes no bounds).
    void Select(int ordinal, Bounds bounds, const uint8_t* low, const uint8_t* high,
                const Visit& visit);
    // Rows whose key equals the key in `match`, in key order.
    std::vector<Row> Matches(int ordinal, const uint8_t* match);
    // Every row checked as a read checks it: the number and the fault of each
    // that fails.
    std::vector<std::pair<int64_t, std::string>> DamagedRows();

  private:
    enum class Kind : uint8_t { Start, StartMatch, After, AfterMatch, Tie, Select };
    Statement& Prepared(Kind kind, int ordinal, bool forward, int variant = 0);
    std::string BuildNavigation(Kind kind, int ordinal, bool forward) const;
    // Binds the key values of `img` from parameter `index`; the next free index.
    int BindKey(Statement& s, int index, int ordinal, const uint8_t* img);
    bool Unique(int ordinal) const;
    // The update of `rid` to `img`, setting the key columns `changed` names;
    // with `checked`, only while the row's other key columns hold the
    // values `img` does (as UpdateIfUnchanged).
    void RunUpdate(int64_t rid, const uint8_t* img, uint64_t changed, bool checked);
    void CloseLive();
    // The image of the row a read stands on (rid, img, key columns), once
    // checked: the image itself or its packed form (FieldCodec.h), its key
    // columns holding the values the image does. Anything else is a damaged
    // database (10070, the file, table and record on standard error), and
    // nothing of it is used. A packed image is unpacked into a buffer of the
    // store, valid until the next read.
    const uint8_t* CheckedImage(const Statement& s);
    // The same check: null (and `img` set) when the row is sound, else what
    // is wrong with it.
    const char* RowFault(const Statement& s, const uint8_t*& img);
    void ReadRow(const Statement& s, Row& out);
    // The form in which `img` is stored (packed into a buffer of the store,
    // valid until the next write, when that is shorter).
    std::string_view Stored(const uint8_t* img);

    Sql& sql_;
    const TableDef& table_;
    std::string name_;
    std::vector<int> columns_;  // ordinals of the fields with a column
    // The same fields as they are read for their columns, worked out once.
    struct Column {
        codec::Shape shape;
        size_t offset = 0;
        size_t width = 0;
    };
    std::vector<Column> shapes_;
    std::string selected_;              // what reads select: rid, img, the columns
    std::vector<std::string> keyExpr_;  // per ordinal: column or decoding expression

    std::unique_ptr<Statement> byRid_, insert_, insertNumbered_, delete_, maxRid_, mark_, count_;
    // The navigation and list statements, by kind, key and direction: a few
    // per table, so a linear search beats hashing.
    std::vector<std::pair<uint32_t, std::unique_ptr<Statement>>> prepared_;
    // The updates, by the key columns they set (bit k: columns_[k]).
    std::vector<std::pair<uint64_t, std::unique_ptr<Statement>>> updates_;
    const void** lastInserter_;  // the session's record of who inserted into the table last
    std::vector<uint8_t> unpacked_, packed_;

    // The number the next insert gets, while this store was the last to
    // insert into the table in the transaction ridTransaction_.
    int64_t nextRid_ = 0;
    uint64_t ridTransaction_ = 0;

    // The live cursor: the statement, where it walks and the row it reached.
    Statement* live_ = nullptr;
    int liveOrdinal_ = 0;
    bool liveForward_ = true;
    int64_t liveRid_ = 0;
    uint64_t liveGeneration_ = 0;
};

}  // namespace qordb

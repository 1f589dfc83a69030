#include "qordbcli/engine/Records.h"

#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/engine/Values.h"

namespace qordb {
namespace {

bool IsReal(const FieldDef& f) {
    return f.type == 'F' || f.type == 'f';
}

// "(c1, c2, rid)" or "(c1, c2)".
std::string Tuple(const std::vector<std::string>& columns) {
    std::string out = "(";
    for (size_t i = 0; i < columns.size(); ++i) {
        out += (i ? ", " : "") + columns[i];
    }
    return out + ")";
}

std::string Marks(size_t n) {
    std::string out = "(";
    for (size_t i = 0; i < n; ++i) {
        out += i ? ", ?" : "?";
    }
    return out + ")";
}

std::string OrderBy(const std::vector<std::string>& columns, bool descending) {
    std::string out = " ORDER BY ";
    for (size_t i = 0; i < columns.size(); ++i) {
        out += (i ? ", " : "") + columns[i] + (descending ? " DESC" : "");
    }
    return out;
}

Row ReadRow(Statement& s) {
    return Row{s.Int(0), s.Bytes(1)};
}

}  // namespace

TableStore::TableStore(Sql& sql, int32_t dbId, const TableDef& table)
    : sql_(sql), table_(table), name_(TableSqlName(dbId, table.index)) {
    std::string columns = "img";
    std::string set = "img = ?";
    size_t count = 1;
    for (const FieldDef& f : table.fields) {
        if (!f.HasColumn()) {
            continue;
        }
        columns += ", " + ColumnName(f.ordinal);
        set += ", " + ColumnName(f.ordinal) + " = ?";
        ++count;
        if (IsReal(f)) {
            columns += ", " + RealColumnName(f.ordinal);
            set += ", " + RealColumnName(f.ordinal) + " = ?";
            ++count;
        }
    }
    insertSql_ = "INSERT INTO " + name_ + " (" + columns + ") VALUES " + Marks(count);
    updateSql_ = "UPDATE " + name_ + " SET " + set + " WHERE rid = ?";
}

int TableStore::BindColumns(Statement& s, const uint8_t* img) {
    int i = 1;
    s.BindBlob(i++, std::string_view(reinterpret_cast<const char*>(img), table_.dataLen));
    for (const FieldDef& f : table_.fields) {
        if (!f.HasColumn()) {
            continue;
        }
        s.Bind(i++, ColumnValue(f, img));
        if (IsReal(f)) {
            if (auto real = RealValue(f, img)) {
                s.BindReal(i, *real);
            }
            ++i;
        }
    }
    return i;
}

std::vector<std::string> TableStore::KeyColumns(int ordinal) const {
    std::vector<std::string> columns;
    if (ordinal >= 0) {
        for (int o : table_.KeyOrdinals(ordinal)) {
            columns.push_back(ColumnName(o));
        }
    }
    return columns;
}

int TableStore::BindKey(Statement& s, int index, int ordinal, const uint8_t* img) {
    for (const Value& v : KeyValues(table_, table_.KeyOrdinals(ordinal), img)) {
        s.Bind(index++, v);
    }
    return index;
}

std::optional<Row> TableStore::ByRid(int64_t rid) {
    auto q = sql_.Prepare("SELECT rid, img FROM " + name_ + " WHERE rid = ?");
    q->Bind(1, rid);
    if (!q->Step()) {
        return std::nullopt;
    }
    return ReadRow(*q);
}

int64_t TableStore::Insert(const uint8_t* img) {
    auto q = sql_.Prepare(insertSql_);
    BindColumns(*q, img);
    q->Run();
    return sql_.LastRowId();
}

void TableStore::Update(int64_t rid, const uint8_t* img) {
    auto q = sql_.Prepare(updateSql_);
    q->Bind(BindColumns(*q, img), rid);
    q->Run();
}

bool TableStore::Delete(int64_t rid) {
    sql_.Prepare("DELETE FROM " + name_ + " WHERE rid = ?")->Bind(1, rid).Run();
    return sqlite3_changes(sql_.Handle()) > 0;
}

void TableStore::DeleteAll() {
    sql_.Prepare("DELETE FROM " + name_)->Run();
}

int64_t TableStore::Count() {
    auto q = sql_.Prepare("SELECT COUNT(*) FROM " + name_);
    q->Step();
    return q->Int(0);
}

std::optional<Row> TableStore::Step(int ordinal, Direction dir, const Row* from,
                                    const uint8_t* match) {
    std::vector<std::string> key = KeyColumns(ordinal);
    std::vector<std::string> order = key;
    order.push_back("rid");
    bool forward = dir == Direction::First || dir == Direction::Next;
    std::string where;
    if (match) {
        for (const std::string& c : key) {
            where += (where.empty() ? "" : " AND ") + c + " = ?";
        }
    }
    if (from) {
        where += std::string(where.empty() ? "" : " AND ") + Tuple(order) +
                 (forward ? " > " : " < ") + Marks(order.size());
    }
    auto q =
        sql_.Prepare("SELECT rid, img FROM " + name_ + (where.empty() ? "" : " WHERE " + where) +
                     OrderBy(order, !forward) + " LIMIT 1");
    int i = 1;
    if (match) {
        i = BindKey(*q, i, ordinal, match);
    }
    if (from) {
        if (ordinal >= 0) {
            i = BindKey(*q, i, ordinal, from->Data());
        }
        q->Bind(i, from->rid);
    }
    if (!q->Step()) {
        return std::nullopt;
    }
    return ReadRow(*q);
}

std::optional<Row> TableStore::StepFromRid(int ordinal, Direction dir, int64_t rid,
                                           const uint8_t* match) {
    std::vector<std::string> key = KeyColumns(ordinal);
    key.push_back("rid");
    std::vector<std::string> ours, anchor;
    for (const std::string& c : key) {
        ours.push_back("t." + c);
        anchor.push_back("a." + c);
    }
    bool forward = dir == Direction::First || dir == Direction::Next;
    std::string where = Tuple(ours) + (forward ? " > " : " < ") + Tuple(anchor);
    if (match) {
        for (size_t i = 0; i + 1 < ours.size(); ++i) {
            where += " AND " + ours[i] + " = ?";
        }
    }
    std::string columns;
    for (const std::string& c : key) {
        columns += (columns.empty() ? "" : ", ") + c;
    }
    auto q = sql_.Prepare("WITH a AS (SELECT " + columns + " FROM " + name_ +
                          " WHERE rid = ?) SELECT t.rid, t.img FROM " + name_ + " t, a WHERE " +
                          where + OrderBy(ours, !forward) + " LIMIT 1");
    q->Bind(1, rid);
    if (match) {
        BindKey(*q, 2, ordinal, match);
    }
    if (!q->Step()) {
        return std::nullopt;
    }
    return ReadRow(*q);
}

std::vector<Row> TableStore::Select(int ordinal, Bounds bounds, const uint8_t* low,
                                    const uint8_t* high) {
    std::vector<std::string> key = KeyColumns(ordinal);
    std::vector<std::string> order = key;
    order.push_back("rid");
    std::string where;
    if (ordinal >= 0) {
        std::string tuple = Tuple(key), marks = Marks(key.size());
        switch (bounds) {
            case Bounds::Equal:
                where = tuple + " = " + marks;
                break;
            case Bounds::AtLeast:
                where = tuple + " >= " + marks;
                break;
            case Bounds::AtMost:
                where = tuple + " <= " + marks;
                break;
            case Bounds::Between:
                where = tuple + " >= " + marks + " AND " + tuple + " <= " + marks;
                break;
        }
    }
    auto q = sql_.Prepare("SELECT rid, img FROM " + name_ +
                          (where.empty() ? "" : " WHERE " + where) + OrderBy(order, false));
    if (ordinal >= 0) {
        int i = BindKey(*q, 1, ordinal, bounds == Bounds::AtMost ? high : low);
        if (bounds == Bounds::Between) {
            BindKey(*q, i, ordinal, high);
        }
    }
    std::vector<Row> rows;
    while (q->Step()) {
        rows.push_back(ReadRow(*q));
    }
    return rows;
}

std::vector<Row> TableStore::Matches(int ordinal, const uint8_t* match) {
    return Select(ordinal, Bounds::Equal, match, match);
}

}  // namespace qordb

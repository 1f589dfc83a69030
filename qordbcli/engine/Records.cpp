/*
 * Keeps one record type in one SQLite table whose rows hold the record number, the image (packed
 * when Stored packs it) and one column per key field. Every write derives the key columns from the
 * image, and every read passes RowFault, which checks that the columns still hold the image's
 * values. Navigation and list statements are built as text on first use and cached in prepared_
 * under a packed id. Step may leave one statement open between calls; it is registered with the
 * session through KeepLive, and every write calls EndLive first. New record numbers come from
 * max(rid) or from the _si_rid mark that Delete and DeleteAll raise.
 */
#include "qordbcli/engine/Records.h"

#include <cstring>

#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/Storage.h"
#include "qordbcli/engine/Text.h"
#include "qordbcli/engine/Transactions.h"

namespace qordb {
namespace {

// A valid non-null pointer for zero-length blobs, used both when binding and when SQLite returns a
// null blob pointer.
const char kEmpty[] = "";

// Ends a statement's execution when the scope ends, so that no read outlives
// the call that made it.
struct Finished {
    Statement& s;
    // Also runs when the scope is left by an exception, so a read that throws still ends the
    // statement.
    ~Finished() { s.Finish(); }
};

// Binds one field's comparable value, the field read as `shape` at `p`.
void BindValue(Statement& s, int index, const codec::Shape& shape, const uint8_t* p) {
    // Integer shapes bind as a 64-bit integer; every other shape binds as the blob key that the
    // key columns and searches compare.
    if (shape.IsInteger()) {
        s.Bind(index, codec::ReadInteger(shape, p));
        return;
    }
    // BlobKey may return a view into `scratch`; SQLITE_TRANSIENT makes SQLite copy the bytes
    // before the buffer goes out of scope.
    uint8_t scratch[8];
    std::string_view bytes = codec::BlobKey(shape, p, scratch);
    // Never a null pointer: SQLite would bind NULL for an empty blob.
    sqlite3_bind_blob(s.Raw(), index, bytes.empty() ? kEmpty : bytes.data(),
                      static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void BindField(Statement& s, int index, const FieldDef& f, const uint8_t* img) {
    BindValue(s, index, f.Shape(), img + f.offset);
}

// Each part is followed by `suffix` and separated by ", ": {"a", "b"} with " DESC" gives "a DESC,
// b DESC"; no parts give "".
std::string Joined(const std::vector<std::string>& parts, const std::string& suffix) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        out += (i ? ", " : "") + parts[i] + suffix;
    }
    return out;
}

// The statement kept under `key` in a short list of statements (an empty slot
// added when there is none yet).
template <class Key>
std::unique_ptr<Statement>& SlotOf(std::vector<std::pair<Key, std::unique_ptr<Statement>>>& list,
                                   Key key) {
    // A linear scan; the returned reference stays valid only until a later call appends to the
    // same list.
    for (auto& [k, statement] : list) {
        if (k == key) {
            return statement;
        }
    }
    return list.emplace_back(key, nullptr).second;
}

// Marks(3) gives "?, ?, ?"; Marks(0) gives "".
std::string Marks(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += i ? ", ?" : "?";
    }
    return out;
}

}  // namespace

// Compares every field the key is made of at its own offset; a key with no fields compares equal.
bool SameKey(const TableDef& table, int ordinal, const uint8_t* a, const uint8_t* b) {
    for (int o : table.KeyOrdinals(ordinal)) {
        const FieldDef& f = table.fields[o];
        if (!codec::SameValue(f.Shape(), a + f.offset, b + f.offset)) {
            return false;
        }
    }
    return true;
}

// With `source`, reads run against that query instead of the table's own SQL name; lastInserter_
// points at the session's slot for that name, which every store on the same name shares.
TableStore::TableStore(Sql& sql, int32_t dbId, const TableDef& table, std::string source)
    : sql_(sql),
      table_(table),
      name_(source.empty() ? TableSqlName(dbId, table.index) : std::move(source)),
      lastInserter_(&sql.LastInserter(name_)) {
    // The column order is fixed: 0 is rid, 1 is img, and key columns follow from 2 in columns_
    // order, which RowFault and CheckedImage rely on.
    selected_ = "rid, img";
    for (const FieldDef& f : table.fields) {
        // keyExpr_ is indexed by ordinal, so it gets an entry for every field, including fields
        // without a column.
        keyExpr_.push_back(KeyExpression(table, f.ordinal));
        // columns_ and shapes_ grow together, so index k names the same column in both and in
        // ColumnBit(k).
        if (HasKeyColumn(table, f.ordinal)) {
            columns_.push_back(f.ordinal);
            shapes_.push_back(
                {f.Shape(), static_cast<size_t>(f.offset), static_cast<size_t>(f.width)});
            selected_ += ", " + ColumnName(f.ordinal);
        }
    }
}

TableStore::~TableStore() {
    // Gives the live statement back first, so the session is not left holding a statement this
    // store owns.
    CloseLive();
}

void TableStore::CloseLive() {
    // Finishes the open walk and has the session forget it; does nothing when no walk is open.
    if (live_) {
        live_->Finish();
        sql_.ForgetLive(live_);
        live_ = nullptr;
    }
}

// On a fault, the report names the main database file, the table, its SQL name and the record
// number from column 0; the image is returned only when no fault was found.
const uint8_t* TableStore::CheckedImage(const Statement& s) {
    const uint8_t* img = nullptr;
    if (const char* fault = RowFault(s, img)) {
        FailDamaged(sqlite3_db_filename(sql_.Handle(), "main"),
                    "table " + table_.name + " (" + name_ + "), record " + FormatInt(s.Int(0)) +
                        ": " + fault);
    }
    return img;
}

const char* TableStore::RowFault(const Statement& s, const uint8_t*& checked) {
    static constexpr const char* kBadImage = "its stored image is damaged";
    // Each column's value once: the value functions are cheaper than the
    // column functions, which each enter the statement again.
    sqlite3_stmt* raw = s.Raw();
    sqlite3_value* image = sqlite3_column_value(raw, 1);
    // A NULL, text or number image counts as damage.
    if (sqlite3_value_type(image) != SQLITE_BLOB) {
        return kBadImage;
    }
    const void* blob = sqlite3_value_blob(image);
    // SQLite may return a null pointer for a zero-length blob, so kEmpty stands in.
    const auto* stored = static_cast<const uint8_t*>(blob ? blob : kEmpty);
    const auto size = static_cast<size_t>(sqlite3_value_bytes(image));
    const auto dataLen = static_cast<size_t>(table_.dataLen);
    const uint8_t* img = stored;
    // Length is what tells the forms apart: exactly dataLen is the plain image, and any other
    // length must unpack to exactly dataLen.
    if (size != dataLen) {
        // unpacked_ is reused, so a pointer into it holds only until the next packed row is read.
        unpacked_.resize(dataLen);
        if (!codec::Unpack(stored, size, dataLen, unpacked_.data())) {
            return kBadImage;
        }
        img = unpacked_.data();
    }
    // Key columns start after rid (0) and img (1).
    int column = 2;
    for (const Column& c : shapes_) {
        sqlite3_value* value = sqlite3_column_value(raw, column);
        bool same;
        if (c.shape.IsInteger()) {
            // An integer column must be SQLite INTEGER and equal the value read from the image at
            // its offset.
            same = sqlite3_value_type(value) == SQLITE_INTEGER &&
                   sqlite3_value_int64(value) == codec::ReadInteger(c.shape, img + c.offset);
        } else {
            uint8_t scratch[8];
            std::string_view key = codec::BlobKey(c.shape, img + c.offset, scratch);
            // A blob column must be a blob of the same length and bytes; an empty key skips memcmp
            // because the column's pointer may be null.
            same = sqlite3_value_type(value) == SQLITE_BLOB &&
                   static_cast<size_t>(sqlite3_value_bytes(value)) == key.size() &&
                   (key.empty() ||
                    std::memcmp(sqlite3_value_blob(value), key.data(), key.size()) == 0);
        }
        if (!same) {
            return "a key column does not hold the value of its image";
        }
        ++column;
    }
    // `checked` is set only on success; on a fault the caller's value is left as it was.
    checked = img;
    return nullptr;
}

// The image is copied into `out`, so the row stays valid after unpacked_ is reused.
void TableStore::ReadRow(const Statement& s, Row& out) {
    const uint8_t* img = CheckedImage(s);
    out.rid = s.Int(0);
    out.img.assign(reinterpret_cast<const char*>(img), static_cast<size_t>(table_.dataLen));
}

// A zero return from Pack means the image is stored as it is, at full dataLen; otherwise the view
// points into packed_ and holds until the next call.
std::string_view TableStore::Stored(const uint8_t* img) {
    const auto dataLen = static_cast<size_t>(table_.dataLen);
    packed_.resize(dataLen);
    const size_t size = codec::Pack(img, dataLen, packed_.data());
    const uint8_t* stored = size ? packed_.data() : img;
    return std::string_view(reinterpret_cast<const char*>(stored), size ? size : dataLen);
}

// Record-number order (-1) is always unique.
bool TableStore::Unique(int ordinal) const {
    return ordinal < 0 || table_.fields[ordinal].IsUnique();
}

// A composite 'k' field binds one parameter per member in member order: three members bound from
// index 1 return 4. This order must match the tuple BuildNavigation builds from KeyOrdinals.
int TableStore::BindKey(Statement& s, int index, int ordinal, const uint8_t* img) {
    const FieldDef& f = table_.fields[ordinal];
    if (f.type != 'k') {
        BindField(s, index, f, img);
        return index + 1;
    }
    for (int m : f.members) {
        BindField(s, index++, table_.fields[m], img);
    }
    return index;
}

// Uses row-value comparisons; for key (a, b) forward, After gives "WHERE (a, b) > (?, ?) ORDER BY
// a, b, rid".
std::string TableStore::BuildNavigation(Kind kind, int ordinal, bool forward) const {
    std::vector<std::string> key;
    if (ordinal >= 0) {
        for (int o : table_.KeyOrdinals(ordinal)) {
            key.push_back(keyExpr_[o]);
        }
    }
    std::vector<std::string> order = key;
    order.push_back("rid");
    const std::string tuple = "(" + Joined(key, "") + ")";
    const std::string marks = "(" + Marks(key.size()) + ")";
    // Going backward flips the comparison and puts DESC on every ORDER BY term.
    const char* op = forward ? " > " : " < ";
    const std::string equal = tuple + " = " + marks;
    std::string where;
    switch (kind) {
        case Kind::Start:
            break;
        case Kind::StartMatch:
            where = equal;
            break;
        case Kind::After:
            where = ordinal < 0 ? std::string("rid") + op + "?" : tuple + op + marks;
            break;
        case Kind::AfterMatch:
            where =
                equal + " AND (" + Joined(order, "") + ")" + op + "(" + Marks(order.size()) + ")";
            break;
        case Kind::Tie:
            where = equal + " AND rid" + op + "?";
            // The key is fixed by the equality, so ordering by rid alone is enough.
            order = {"rid"};
            break;
        // List queries are built in Prepared, so this case gives a plain ordered read.
        case Kind::Select:
            break;
    }
    return "SELECT " + selected_ + " FROM " + name_ + (where.empty() ? "" : " WHERE " + where) +
           " ORDER BY " + Joined(order, forward ? "" : " DESC");
}

// Kind goes in bits 24 and up, ordinal + 1 in bits 8–23 (so -1 becomes 0), forward in 0x10 and the
// variant below it: After (2), ordinal 3, forward gives 0x02000410. Ids stay distinct while
// ordinal + 1 fits in 16 bits and the variant stays below 16.
Statement& TableStore::Prepared(Kind kind, int ordinal, bool forward, int variant) {
    const uint32_t id = (static_cast<uint32_t>(kind) << 24) |
                        (static_cast<uint32_t>(ordinal + 1) << 8) | (forward ? 0x10 : 0) |
                        static_cast<uint32_t>(variant);
    std::unique_ptr<Statement>& slot = SlotOf(prepared_, id);
    if (!slot) {
        std::string text;
        if (kind != Kind::Select) {
            text = BuildNavigation(kind, ordinal, forward);
        } else {
            std::vector<std::string> key;
            if (ordinal >= 0) {
                for (int o : table_.KeyOrdinals(ordinal)) {
                    key.push_back(keyExpr_[o]);
                }
            }
            std::string where;
            if (ordinal >= 0) {
                const std::string tuple = "(" + Joined(key, "") + ")";
                const std::string marks = "(" + Marks(key.size()) + ")";
                // Between binds the low key before the high key; AtMost binds only the high key,
                // as Select does.
                switch (static_cast<Bounds>(variant)) {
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
            // rid is appended so that rows with equal keys come in record-number order.
            key.push_back("rid");
            text = "SELECT " + selected_ + " FROM " + name_ +
                   (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + Joined(key, "");
        }
        slot = sql_.Compile(text);
    }
    // The cached statement may be the open walk; it is closed before being reset for a new query,
    // so the walk cannot later continue a statement reused under it.
    if (slot.get() == live_) {
        CloseLive();
    }
    if (kind == Kind::Select) {
        // A list query binds every parameter again.
        slot->Again();
    } else {
        slot->Reset();
    }
    return *slot;
}

bool TableStore::ByRid(int64_t rid, Row* out) {
    // Compiled once on first use; with a null `out`, only whether the row exists is answered.
    if (!byRid_) {
        byRid_ = sql_.Compile("SELECT " + selected_ + " FROM " + name_ + " WHERE rid = ?");
    }
    Statement& s = byRid_->Reset().Bind(1, rid);
    Finished done{s};
    if (!s.Step()) {
        return false;
    }
    if (out) {
        ReadRow(s, *out);
    }
    return true;
}

int64_t TableStore::Insert(const uint8_t* img) {
    // The number after this store's last insert holds while the transaction
    // of that insert lasts and nobody else inserted into the table: the
    // transaction holds the write lock, and deletions leave it above every
    // number given.
    const bool numbered = nextRid_ > 0 && sql_.InTransaction() &&
                          ridTransaction_ == sql_.Transactions() && *lastInserter_ == this;
    // The numbered form binds the known number; the other computes it in SQL: with max(rid) 7 and
    // a _si_rid mark of 9 it gives 10, and with an empty table and no mark it gives 1.
    std::unique_ptr<Statement>& prepared = numbered ? insertNumbered_ : insert_;
    if (!prepared) {
        std::vector<std::string> names = {"rid", "img"};
        for (int o : columns_) {
            names.push_back(ColumnName(o));
        }
        // Unless known: a number above the highest there is and above the last
        // one deleted.
        // Parameter 1: the number, or the table's name.
        std::string rid = numbered ? "?"
                                   : "max(coalesce((SELECT max(rid) FROM " + name_ +
                                         "), 0), coalesce((SELECT high FROM _si_rid WHERE "
                                         "tbl = ?), 0)) + 1";
        prepared = sql_.Compile("INSERT INTO " + name_ + " (" + Joined(names, "") + ") VALUES (" +
                                rid + ", " + Marks(names.size() - 1) + ")");
    }
    // Any open walk of the session ends before the write.
    sql_.EndLive();
    Statement& s = prepared->Reset();
    Finished done{s};
    int index = 1;
    if (numbered) {
        s.Bind(index++, nextRid_);
    } else {
        s.BindText(index++, name_);
    }
    // Then the image in its stored form, then the key columns in columns_ order, matching the
    // column list above.
    s.BindBlobInPlace(index++, Stored(img));
    for (int o : columns_) {
        BindField(s, index++, table_.fields[o], img);
    }
    s.Run();
    // Both forms report the number actually used: if it was 10, the next insert in this
    // transaction binds 11 without the subqueries.
    const int64_t rid = sql_.LastRowId();
    nextRid_ = rid + 1;
    // Recording the transaction counter keeps a later transaction from trusting nextRid_.
    ridTransaction_ = sql_.Transactions();
    *lastInserter_ = this;
    return rid;
}

void TableStore::Update(int64_t rid, const uint8_t* img, const uint8_t* old) {
    // An identical image writes nothing and leaves any open walk running.
    if (std::memcmp(img, old, table_.dataLen) == 0) {
        return;
    }
    // Only the key columns whose field changed are written: SQLite rewrites
    // the index entries of every column an update sets, changed or not.
    uint64_t changed = 0;
    // Compares the raw bytes of each column's field. Columns from 63 on share ColumnBit's
    // all-but-top mask, so a change in one of them sets every column.
    for (size_t k = 0; k < shapes_.size(); ++k) {
        const Column& c = shapes_[k];
        if (std::memcmp(img + c.offset, old + c.offset, c.width) != 0) {
            changed |= ColumnBit(k);
        }
    }
    // Unchecked: only rid picks the row.
    RunUpdate(rid, img, changed, false);
}

bool TableStore::UpdateIfUnchanged(int64_t rid, const uint8_t* img, uint64_t changed) {
    RunUpdate(rid, img, changed, true);
    // True only when exactly one row matched, meaning the row exists and its unset key columns
    // held the image's values.
    return sqlite3_changes(sql_.Handle()) == 1;
}

void TableStore::RunUpdate(int64_t rid, const uint8_t* img, uint64_t changed, bool checked) {
    // One statement per set of columns; the top bit marks the update that
    // checks the key columns it does not set first: those must hold the
    // image's values for the image and the columns to agree.
    auto sets = [&](size_t k) { return (changed & ColumnBit(k)) == ColumnBit(k); };
    // ColumnBit never yields the top bit, so checked and unchecked updates with the same columns
    // get separate cache entries.
    const uint64_t kChecked = uint64_t{1} << 63;
    std::unique_ptr<Statement>& prepared = SlotOf(updates_, changed | (checked ? kChecked : 0));
    if (!prepared) {
        // Parameter order: img, the set columns by k, rid, then the checked columns by k; the
        // binds below follow the same order.
        std::string set = "img = ?", where = "rid = ?";
        for (size_t k = 0; k < columns_.size(); ++k) {
            if (sets(k)) {
                set += ", " + ColumnName(columns_[k]) + " = ?";
            } else if (checked) {
                where += " AND " + ColumnName(columns_[k]) + " = ?";
            }
        }
        prepared = sql_.Compile("UPDATE " + name_ + " SET " + set + " WHERE " + where);
    }
    sql_.EndLive();
    // Every parameter is bound again below.
    Statement& s = prepared->Again();
    Finished done{s};
    // Bound from the image, as Insert does, so the key columns stay in step with it.
    s.BindBlobInPlace(1, Stored(img));
    int index = 2;
    for (size_t k = 0; k < shapes_.size(); ++k) {
        if (sets(k)) {
            BindValue(s, index++, shapes_[k].shape, img + shapes_[k].offset);
        }
    }
    s.Bind(index++, rid);
    if (checked) {
        for (size_t k = 0; k < shapes_.size(); ++k) {
            if (!sets(k)) {
                BindValue(s, index++, shapes_[k].shape, img + shapes_[k].offset);
            }
        }
    }
    s.Run();
}

bool TableStore::Delete(int64_t rid) {
    // All three statements are compiled together on first use.
    if (!delete_) {
        delete_ = sql_.Compile("DELETE FROM " + name_ + " WHERE rid = ?");
        maxRid_ = sql_.Compile("SELECT max(rid) FROM " + name_);
        mark_ = sql_.Compile(
            "INSERT INTO _si_rid(tbl, high) VALUES (?, ?) ON CONFLICT(tbl) DO UPDATE SET high = "
            "max(high, excluded.high)");
    }
    sql_.EndLive();
    // Stays 0 when no row is read.
    int64_t highest = 0;
    {
        Statement& s = maxRid_->Reset();
        Finished done{s};
        if (s.Step()) {
            highest = s.Int(0);
        }
    }
    auto remove = [&] {
        Statement& s = delete_->Reset().Bind(1, rid);
        Finished done{s};
        s.Run();
        return sqlite3_changes(sql_.Handle()) > 0;
    };
    // A number below the highest stays covered by max(rid), so no mark is needed.
    if (rid < highest) {
        return remove();
    }
    // The last record: its number is kept with the deletion, in one step.
    WriteScope scope(sql_, sql_.InTransaction());
    {
        // The mark only rises, through max(high, excluded.high): with a mark of 12, deleting last
        // record 10 leaves it at 12.
        Statement& s = mark_->Reset().BindText(1, name_).Bind(2, rid);
        Finished done{s};
        s.Run();
    }
    bool removed = remove();
    // Committed even when no row had that number; the mark then stays.
    scope.Commit();
    return removed;
}

void TableStore::DeleteAll() {
    // Marks the current highest number only when the table has rows (m IS NOT NULL), then empties
    // the table.
    sql_.Prepare("INSERT INTO _si_rid(tbl, high) SELECT ?, m FROM (SELECT max(rid) AS m FROM " +
                 name_ +
                 ") WHERE m IS NOT NULL ON CONFLICT(tbl) DO UPDATE SET high = "
                 "max(high, excluded.high)")
        ->BindText(1, name_)
        .Run();
    sql_.EndLive();
    sql_.Prepare("DELETE FROM " + name_)->Run();
}

int64_t TableStore::Count() {
    // Compiled once; count(*) always yields one row.
    if (!count_) {
        count_ = sql_.Compile("SELECT count(*) FROM " + name_);
    }
    Statement& s = count_->Reset();
    Finished done{s};
    s.Step();
    return s.Int(0);
}

bool TableStore::Step(int ordinal, Direction dir, const Row* from, const uint8_t* match, Row& out,
                      bool keepOpen) {
    const bool forward = dir == Direction::First || dir == Direction::Next;
    // The open walk continues only for a plain step from the very row it last returned, on the
    // same key and direction, with no write or transaction end since (same generation).
    if (!match && from && live_ && keepOpen && liveGeneration_ == sql_.Generation() &&
        liveOrdinal_ == ordinal && liveForward_ == forward && liveRid_ == from->rid) {
        if (live_->Step()) {
            try {
                ReadRow(*live_, out);
            } catch (...) {
                CloseLive();  // a walk never steps over a damaged record
                throw;
            }
            liveRid_ = out.rid;
            return true;
        }
        // The walk ran out: it closes and the step finds nothing.
        CloseLive();
        return false;
    }
    // Any other step drops the open walk before preparing, since the statement may be reused.
    CloseLive();
    Statement* s = nullptr;
    if (match) {
        s = &Prepared(from ? Kind::AfterMatch : Kind::StartMatch, ordinal, forward);
        int index = BindKey(*s, 1, ordinal, match);
        if (from) {
            index = BindKey(*s, index, ordinal, from->Data());
            s->Bind(index, from->rid);
        }
    } else if (!from) {
        s = &Prepared(Kind::Start, ordinal, forward);
    } else if (ordinal < 0) {
        s = &Prepared(Kind::After, ordinal, forward);
        s->Bind(1, from->rid);
    } else {
        if (!Unique(ordinal)) {
            // Records after this one with the same key value first: a search
            // from the value and the number would pass over every equal value
            // before this one.
            Statement& tie = Prepared(Kind::Tie, ordinal, forward);
            tie.Bind(BindKey(tie, 1, ordinal, from->Data()), from->rid);
            Finished done{tie};
            // A tie is returned without keeping the statement open; the next step starts its
            // search again.
            if (tie.Step()) {
                ReadRow(tie, out);
                return true;
            }
        }
        // Only the key is bound; the comparison is on the key tuple alone.
        s = &Prepared(Kind::After, ordinal, forward);
        BindKey(*s, 1, ordinal, from->Data());
    }
    if (!s->Step()) {
        s->Finish();
        return false;
    }
    try {
        ReadRow(*s, out);
    } catch (...) {
        s->Finish();
        throw;
    }
    // Only plain walks stay open; a matched walk is always finished.
    if (keepOpen && !match) {
        live_ = s;
        liveOrdinal_ = ordinal;
        liveForward_ = forward;
        liveRid_ = out.rid;
        liveGeneration_ = sql_.Generation();
        // The session can then end this walk on its next write through EndLive.
        sql_.KeepLive(s);
    } else {
        s->Finish();
    }
    return true;
}

void TableStore::Select(int ordinal, Bounds bounds, const uint8_t* low, const uint8_t* high,
                        const Visit& visit) {
    // Record-number order ignores the bounds and always uses variant 0, so it shares one
    // statement.
    Statement& s =
        Prepared(Kind::Select, ordinal, true, ordinal < 0 ? 0 : static_cast<int>(bounds));
    Finished done{s};
    if (ordinal >= 0) {
        // AtMost binds the high key as its only key; every other bound starts from the low key.
        int index = BindKey(s, 1, ordinal, bounds == Bounds::AtMost ? high : low);
        if (bounds == Bounds::Between) {
            BindKey(s, index, ordinal, high);
        }
    }
    while (s.Step()) {
        // The image pointer may point into unpacked_, so it holds only during that visit.
        visit(s.Int(0), CheckedImage(s));
    }
}

std::vector<std::pair<int64_t, std::string>> TableStore::DamagedRows() {
    // Reads every row in record-number order and uses RowFault instead of CheckedImage, so damage
    // is collected rather than failing the read.
    Statement& s = Prepared(Kind::Select, -1, true, 0);
    Finished done{s};
    std::vector<std::pair<int64_t, std::string>> damaged;
    while (s.Step()) {
        const uint8_t* img = nullptr;
        if (const char* fault = RowFault(s, img)) {
            damaged.emplace_back(s.Int(0), fault);
        }
    }
    return damaged;
}

std::vector<Row> TableStore::Matches(int ordinal, const uint8_t* match) {
    std::vector<Row> rows;
    Select(ordinal, Bounds::Equal, match, match, [&](int64_t rid, const uint8_t* img) {
        // The image is copied because the pointer handed to the visit holds only during that call.
        rows.push_back(Row{rid, std::string(reinterpret_cast<const char*>(img), table_.dataLen)});
    });
    return rows;
}

}  // namespace qordb

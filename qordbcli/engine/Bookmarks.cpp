// Bookmarks (_BookmarkCreate@16, _BookmarkOperation@12, _BookmarkDrop@8) and
// server cursors (_CursorCreate@20, _CursorOperation@20, _CursorDrop@8). Both
// belong to the connection that made them and go with it.
#include <cstring>
#include <map>
#include <optional>

#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Locks.h"
#include "qordbcli/engine/TableCall.h"

namespace qordb {
namespace {

// A bookmark holds a record of a table, or none.
struct Bookmark {
    // The connection that made it; Registry::Of refuses the handle to any other connection.
    int32_t conn;
    int32_t dbId;
    int32_t tableId;
    // Empty when the table was on no stored record at the moment the bookmark was made or last
    // set.
    std::optional<int64_t> rid;
};

// A cursor walks a table in the order of a key, apart from the table's own
// key and current record.
struct Cursor {
    int32_t conn;
    int32_t dbId;
    int32_t tableId;
    int keyOrdinal;
    // The record this cursor last returned. It is empty before the first move and after a First or
    // Last that found nothing.
    std::optional<Row> row;
};

// Handles count up from 1 and are never reused, because next only grows, even after an erase.
template <class T>
struct Registry {
    int32_t next = 1;
    std::map<int32_t, T> items;

    int32_t Add(T item) {
        const int32_t handle = next++;
        items.emplace(handle, std::move(item));
        return handle;
    }
    // The object of a handle that `conn` made; 10060 for any other.
    T& Of(int32_t conn, int32_t handle) {
        auto it = items.find(handle);
        // An unknown handle and another connection's handle fail in the same way.
        if (it == items.end() || it->second.conn != conn) {
            Fail(kNotInitialised);
        }
        return it->second;
    }
    void Forget(int32_t conn) {
        std::erase_if(items, [&](const auto& entry) { return entry.second.conn == conn; });
    }
};

Registry<Bookmark>& Bookmarks() {
    static Registry<Bookmark> bookmarks;
    return bookmarks;
}

Registry<Cursor>& Cursors() {
    static Registry<Cursor> cursors;
    return cursors;
}

// The table's current record counts only while the table is positioned on it and that record is
// still stored; a deleted record gives nullopt.
std::optional<int64_t> CurrentRid(TableCall& t) {
    if (t.pos.at == Position::At::On && t.store.ByRid(t.pos.row.rid, nullptr)) {
        return t.pos.row.rid;
    }
    return std::nullopt;
}

enum CursorOp { kCursorFirst = 0, kCursorPrev = 1, kCursorNext = 2, kCursorLast = 3, kReread = 4 };

std::optional<Row> ByRid(TableCall& t, int64_t rid) {
    Row row;
    if (!t.store.ByRid(rid, &row)) {
        return std::nullopt;
    }
    return row;
}

std::optional<Row> StepFrom(TableCall& t, int ordinal, Direction dir, const Row* from) {
    Row row;
    if (!t.store.Step(ordinal, dir, from, nullptr, row)) {
        return std::nullopt;
    }
    return row;
}

// Reread fetches the last record again by rid, and gives nullopt when there is none or it has
// gone. Next and Prev step from the last record; without one, Next starts at the first record and
// Prev at the last. For example, a fresh cursor asked for Next returns the first record in key
// order.
std::optional<Row> MoveCursor(TableCall& t, Cursor& cursor, int32_t op) {
    if (op == kReread) {
        return cursor.row ? ByRid(t, cursor.row->rid) : std::nullopt;
    }
    const Direction dir = op == kCursorFirst  ? Direction::First
                          : op == kCursorLast ? Direction::Last
                          : op == kCursorNext ? Direction::Next
                                              : Direction::Prev;
    if ((dir == Direction::Next || dir == Direction::Prev) && cursor.row) {
        // From the record as now stored, or as last seen when it is gone.
        const Row from = ByRid(t, cursor.row->rid).value_or(*cursor.row);
        return StepFrom(t, cursor.keyOrdinal, dir, &from);
    }
    const Direction start = dir == Direction::Next   ? Direction::First
                            : dir == Direction::Prev ? Direction::Last
                                                     : dir;
    return StepFrom(t, cursor.keyOrdinal, start, nullptr);
}

}  // namespace

// Releases the connection's locks, then drops all of its bookmarks and cursors.
void ForgetConnectionObjects(int32_t conn) {
    ReleaseLocksOf(conn);
    Bookmarks().Forget(conn);
    Cursors().Forget(conn);
}

}  // namespace qordb

using namespace qordb;

int32_t qordbcli_BookmarkCreate_16(int32_t conn, int32_t dbId, int32_t tableId,
                                   int32_t* handleOut) {
    return RunExport("_BookmarkCreate@16", [&] {
        TableCall t = EnterTable(conn, dbId, tableId, kAnyLength);
        if (!handleOut) {
            return kBadPointer;
        }
        *handleOut = Bookmarks().Add(Bookmark{conn, dbId, tableId, CurrentRid(t)});
        return kOk;
    });
}

// Op 0 sets the bookmark to the table's current record, or to none. Op 1 moves the table back to
// it: kNotFound if the bookmark holds no record, kRecordChanged if that record has since been
// deleted. Any other op gives kBadDirection.
int32_t qordbcli_BookmarkOperation_12(int32_t conn, int32_t bookmark, int32_t op) {
    return RunExport("_BookmarkOperation@12", [&] {
        Use(conn, Need::Login);
        Bookmark& b = Bookmarks().Of(conn, bookmark);
        TableCall t = EnterTable(conn, b.dbId, b.tableId, kAnyLength);
        if (op == 0) {
            b.rid = CurrentRid(t);
            return kOk;
        }
        if (op != 1) {
            return kBadDirection;
        }
        if (!b.rid) {
            return kNotFound;
        }
        std::optional<Row> row = ByRid(t, *b.rid);
        if (!row) {
            return kRecordChanged;
        }
        // The bookmarked record becomes the table's current record, as CurrentRid will see it.
        t.pos.at = Position::At::On;
        t.pos.row = std::move(*row);
        return kOk;
    });
}

int32_t qordbcli_BookmarkDrop_8(int32_t conn, int32_t bookmark) {
    return RunExport("_BookmarkDrop@8", [&] {
        Use(conn, Need::LoginOnly);
        // Checks ownership first, failing with kNotInitialised, so a connection cannot drop
        // another connection's bookmark.
        Bookmarks().Of(conn, bookmark);
        Bookmarks().items.erase(bookmark);
        return kOk;
    });
}

int32_t qordbcli_CursorCreate_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t keyId,
                                 int32_t* handleOut) {
    return RunExport("_CursorCreate@20", [&] {
        TableCall t = EnterTable(conn, dbId, tableId, kAnyLength);
        // A keyId of -1 is kept as ordinal -1 without a key lookup; any other keyId goes through
        // KeyOrdinal.
        const int ordinal = keyId == -1 ? -1 : KeyOrdinal(t.table, keyId);
        if (!handleOut) {
            return kBadPointer;
        }
        *handleOut = Cursors().Add(Cursor{conn, dbId, tableId, ordinal, std::nullopt});
        return kOk;
    });
}

int32_t qordbcli_CursorOperation_20(int32_t conn, int32_t cursor, int32_t op, int32_t dataLen,
                                    void* rec) {
    return RunExport("_CursorOperation@20", [&] {
        Use(conn, Need::Login);
        Cursor& c = Cursors().Of(conn, cursor);
        TableCall t = EnterTable(conn, c.dbId, c.tableId, dataLen);
        // Only ops 0 to 4 (First, Prev, Next, Last, Reread) are accepted.
        if (op < kCursorFirst || op > kReread) {
            return kBadDirection;
        }
        if (!rec) {
            return kBadPointer;
        }
        std::optional<Row> row = MoveCursor(t, c, op);
        if (!row) {
            // A failed First or Last clears the cursor, so a following Next starts from the
            // beginning again. A failed Next, Prev or Reread keeps the last record, so the caller
            // can step back from it.
            if (op == kCursorFirst || op == kCursorLast) {
                c.row.reset();
            }
            return kNotFound;
        }
        std::memcpy(rec, row->img.data(), row->img.size());
        c.row = std::move(row);
        return kOk;
    });
}

int32_t qordbcli_CursorDrop_8(int32_t conn, int32_t cursor) {
    return RunExport("_CursorDrop@8", [&] {
        Use(conn, Need::LoginOnly);
        // Checks ownership before the erase, just as BookmarkDrop does.
        Cursors().Of(conn, cursor);
        Cursors().items.erase(cursor);
        return kOk;
    });
}

// Moves, finds, inserts, modifications, deletions, counts and sequences.
#include <cstring>
#include <optional>
#include <vector>

#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Locks.h"
#include "qordbcli/engine/Rights.h"
#include "qordbcli/engine/SysDb.h"
#include "qordbcli/engine/TableCall.h"
#include "qordbcli/engine/Transactions.h"

namespace qordb {

TableCall EnterTable(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen) {
    Connection& c = Use(conn, Need::Login);
    const Connection::TableSlot& slot = c.OpenTable(dbId, tableId);
    if (dataLen != kAnyLength && dataLen != slot.table->dataLen) {
        Fail(kBadRecordSize);
    }
    return TableCall{c, *slot.db, *slot.table, VisibleStore(c, dbId, *slot.table, *slot.store),
                     *slot.pos};
}

int KeyOrdinal(const TableDef& table, int32_t keyId) {
    int ordinal = table.OrdinalOfKeyId(keyId);
    if (ordinal < 0) {
        Fail(kBadKey);
    }
    return ordinal;
}

namespace {

const uint8_t* Bytes(const void* p) {
    return static_cast<const uint8_t*>(p);
}

// The generation a record read now belongs to: inside a transaction the
// session's, which only this connection's writes advance.
uint64_t ReadAt(const TableCall& t) {
    return t.conn.inTransaction ? t.conn.sql->Generation() : Position::kUnread;
}

// Next and previous continue from the position (from none: the first or the
// last); a position on a record that is gone continues from the image last
// seen there. Inside a transaction a walk keeps its read open between calls.
int32_t Move(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** recOut,
             Direction dir) {
    TableCall t = EnterTable(conn, dbId, tableId, dataLen);
    if (!recOut) {
        return kBadPointer;
    }
    Position& p = t.pos;
    const bool step = dir == Direction::Next || dir == Direction::Prev;
    const Row* from = step && p.at != Position::At::None ? &p.row : nullptr;
    if (!t.store.Step(p.keyOrdinal, dir, from, nullptr, p.row, t.conn.inTransaction)) {
        if (!step) {
            p.at = Position::At::None;
        }
        return kNotFound;
    }
    p.at = Position::At::On;
    p.generation = ReadAt(t);
    p.handedOut.Clear();  // the row handed out now is the current record
    *recOut = CopyToBuffer(p.row.img.data(), p.row.img.size());
    return kOk;
}

int32_t Find(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** rec,
             Direction dir) {
    TableCall t = EnterTable(conn, dbId, tableId, dataLen);
    if (!rec || !*rec) {
        return kBadPointer;
    }
    Position& p = t.pos;
    if (p.keyOrdinal < 0) {
        return kNotFound;
    }
    const Row* from = dir != Direction::First && p.at != Position::At::None ? &p.row : nullptr;
    if (!t.store.Step(p.keyOrdinal, dir, from, Bytes(*rec), p.row)) {
        return kNotFound;
    }
    p.at = Position::At::On;
    p.generation = ReadAt(t);
    p.handedOut.Clear();  // the row handed out now is the current record
    std::memcpy(*rec, p.row.img.data(), p.row.img.size());
    return kOk;
}

bool IsCurrent(const Position& p, int64_t rid) {
    return p.at == Position::At::On && p.row.rid == rid;
}

// The record a modification or deletion changes: without a key the current
// record; with one, the record holding the image's key value (the current
// record when it does, else the only one; a deletion may also pick the one
// stored byte for byte as the image). Under a unique key one record at most
// holds the value: a row the last list query handed out with it is that
// record while it is still there with the value.
int32_t Target(TableCall& t, const uint8_t* img, bool deleting, Row& target) {
    Position& p = t.pos;
    bool current = false;
    if (p.at == Position::At::On && p.generation == ReadAt(t) &&
        p.generation != Position::kUnread) {
        target = p.row;  // as read, and nothing written since
        current = true;
    } else if (p.at == Position::At::On) {
        current = t.store.ByRid(p.row.rid, &target);
    }
    if (p.keyOrdinal < 0) {
        return current ? kOk : kNotFound;
    }
    if (current && SameKey(t.table, p.keyOrdinal, target.Data(), img)) {
        return kOk;
    }
    HandedOut::Found handedOut;
    if (t.table.fields[p.keyOrdinal].IsUnique() && p.handedOut.Find(p.keyOrdinal, img, handedOut) &&
        t.store.ByRid(handedOut.rid, &target) &&
        SameKey(t.table, p.keyOrdinal, target.Data(), img)) {
        return kOk;
    }
    std::vector<Row> matches = t.store.Matches(p.keyOrdinal, img);
    if (matches.empty()) {
        return kNotFound;
    }
    if (matches.size() == 1) {
        target = std::move(matches.front());
        return kOk;
    }
    if (deleting) {
        const Row* same = nullptr;
        for (const Row& m : matches) {
            if (std::memcmp(m.img.data(), img, m.img.size()) == 0) {
                if (same) {
                    return kAmbiguousKey;
                }
                same = &m;
            }
        }
        if (same) {
            target = *same;
            return kOk;
        }
    }
    return kAmbiguousKey;
}

// Whether nobody else holds a lock on the record or its table.
bool Writable(const TableCall& t, int32_t dbId, int32_t tableId, int64_t rid) {
    try {
        CheckRecordWritable(t.conn, dbId, tableId, rid);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// A modification by a unique key of a row the last list query handed out,
// written in one step while the row still holds the values of the key
// columns that the modification leaves, the defined key's among them, as the
// key search compares them: nothing is read first. False when it is not
// written so (a record that another connection locked included), and the
// key search then decides.
bool ModifyHandedOut(TableCall& t, int32_t dbId, int32_t tableId, const uint8_t* img) {
    Position& p = t.pos;
    HandedOut::Found found;
    if (p.keyOrdinal < 0 || !t.table.fields[p.keyOrdinal].IsUnique() ||
        !p.handedOut.Find(p.keyOrdinal, img, found) || !Writable(t, dbId, tableId, found.rid) ||
        !t.store.UpdateIfUnchanged(found.rid, img, p.handedOut.ChangedColumns(found.row, img))) {
        return false;
    }
    p.handedOut.Written(found.row, p.keyOrdinal, img);
    if (IsCurrent(p, found.rid)) {
        p.row.img.assign(reinterpret_cast<const char*>(img), t.table.dataLen);
        p.generation = ReadAt(t);
    }
    return true;
}

int32_t Change(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen, void** rec,
               bool deleting) {
    TableCall t = EnterTable(conn, dbId, tableId, dataLen);
    if (!rec || !*rec) {
        return kBadPointer;
    }
    const uint8_t* img = Bytes(*rec);
    if (!MayWriteRow(t.conn, dbId, t.table, img)) {
        return kNoRight;
    }
    // Outside a transaction the target is read and written in one; inside one
    // this connection holds the write lock already.
    std::optional<WriteScope> scope;
    if (!t.conn.inTransaction) {
        scope.emplace(*t.conn.sql, false);
    }
    if (!deleting && ModifyHandedOut(t, dbId, tableId, img)) {
        if (scope) {
            scope->Commit();
        }
        return kOk;
    }
    Row target;
    if (int32_t rc = Target(t, img, deleting, target)) {
        return rc;
    }
    if (!MayWriteRow(t.conn, dbId, t.table, target.Data())) {
        return kNoRight;
    }
    CheckRecordWritable(t.conn, dbId, tableId, target.rid);
    if (deleting) {
        t.store.Delete(target.rid);
    } else {
        t.store.Update(target.rid, img, target.Data());
    }
    if (scope) {
        scope->Commit();
    }
    if (deleting) {
        DropRecordLocks(t.conn, dbId, tableId, target.rid);
        t.pos.handedOut.Forget(target.Data());
    } else {
        t.pos.handedOut.Changed(target.Data(), img);
    }
    if (IsCurrent(t.pos, target.rid)) {
        if (deleting) {
            t.pos.at = Position::At::Gap;
            t.pos.row = std::move(target);
        } else {
            t.pos.row.img.assign(reinterpret_cast<const char*>(img), t.table.dataLen);
            t.pos.generation = ReadAt(t);
        }
    }
    return kOk;
}

}  // namespace
}  // namespace qordb

using namespace qordb;

int32_t qordbcli_FirstRec_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                             void** recOut) {
    return RunExport(
        "_FirstRec@20",
        [&] { return Move(conn, dbId, tableId, dataLen, recOut, Direction::First); }, recOut);
}

int32_t qordbcli_PrevRec_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                            void** recOut) {
    return RunExport(
        "_PrevRec@20", [&] { return Move(conn, dbId, tableId, dataLen, recOut, Direction::Prev); },
        recOut);
}

int32_t qordbcli_NextRec_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                            void** recOut) {
    return RunExport(
        "_NextRec@20", [&] { return Move(conn, dbId, tableId, dataLen, recOut, Direction::Next); },
        recOut);
}

int32_t qordbcli_LastRec_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                            void** recOut) {
    return RunExport(
        "_LastRec@20", [&] { return Move(conn, dbId, tableId, dataLen, recOut, Direction::Last); },
        recOut);
}

int32_t qordbcli_ReadCurrentRec_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                                   void** recOut) {
    return RunExport(
        "_ReadCurrentRec@20",
        [&] {
            TableCall t = EnterTable(conn, dbId, tableId, dataLen);
            if (!recOut) {
                return kBadPointer;
            }
            Row row;
            if (t.pos.at != Position::At::On || !t.store.ByRid(t.pos.row.rid, &row)) {
                return kNotFound;
            }
            *recOut = CopyToBuffer(row.img.data(), row.img.size());
            return kOk;
        },
        recOut);
}

int32_t qordbcli_DefineKey_16(int32_t conn, int32_t dbId, int32_t tableId, int32_t keyId) {
    return RunExport("_DefineKey@16", [&] {
        TableCall t = EnterTable(conn, dbId, tableId, kAnyLength);
        int ordinal = keyId == -1 ? -1 : KeyOrdinal(t.table, keyId);
        t.pos.keyId = keyId;
        t.pos.keyOrdinal = ordinal;
        return kOk;
    });
}

int32_t qordbcli_FindRec_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                            void** rec) {
    return RunExport("_FindRec@20",
                     [&] { return Find(conn, dbId, tableId, dataLen, rec, Direction::First); });
}

int32_t qordbcli_FindRecNext_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                                void** rec) {
    return RunExport("_FindRecNext@20",
                     [&] { return Find(conn, dbId, tableId, dataLen, rec, Direction::Next); });
}

int32_t qordbcli_FindRecPrev_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                                void** rec) {
    return RunExport("_FindRecPrev@20",
                     [&] { return Find(conn, dbId, tableId, dataLen, rec, Direction::Prev); });
}

int32_t qordbcli_NewRec_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                           void** rec) {
    return RunExport("_NewRec@20", [&] {
        TableCall t = EnterTable(conn, dbId, tableId, dataLen);
        if (!rec || !*rec) {
            return kBadPointer;
        }
        if (!MayWriteRow(t.conn, dbId, t.table, Bytes(*rec))) {
            return kNoRight;
        }
        CheckTableInsertable(t.conn, dbId, tableId);
        t.store.Insert(Bytes(*rec));  // one statement: a failure undoes itself
        t.pos.handedOut.Forget(Bytes(*rec));
        return kOk;
    });
}

int32_t qordbcli_ModRec_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                           void** rec) {
    return RunExport("_ModRec@20",
                     [&] { return Change(conn, dbId, tableId, dataLen, rec, false); });
}

int32_t qordbcli_DelRec_20(int32_t conn, int32_t dbId, int32_t tableId, int32_t dataLen,
                           void** rec) {
    return RunExport("_DelRec@20", [&] { return Change(conn, dbId, tableId, dataLen, rec, true); });
}

int32_t qordbcli_TruncateFile_12(int32_t conn, int32_t dbId, int32_t tableId) {
    return RunExport("_TruncateFile@12", [&] {
        TableCall t = EnterTable(conn, dbId, tableId, kAnyLength);
        if (!MayWriteTable(t.conn, dbId, t.table, true)) {
            return kNoRight;
        }
        CheckTableWritable(t.conn, dbId, tableId);
        WriteScope scope(*t.conn.sql, t.conn.inTransaction);
        t.store.DeleteAll();
        scope.Commit();
        DropTableLocks(t.conn, dbId, tableId);
        const std::string& service = t.conn.servicePath;
        ForEachConnection([&](Connection& other) {
            if (other.servicePath == service) {
                auto it = other.positions.find({dbId, tableId});
                if (it != other.positions.end()) {
                    it->second.at = Position::At::None;
                    it->second.handedOut.Clear();
                }
            }
        });
        return kOk;
    });
}

int32_t qordbcli_GetCount_16(int32_t conn, int32_t dbId, int32_t tableId, int32_t* countOut) {
    return RunExport("_GetCount@16", [&] {
        TableCall t = EnterTable(conn, dbId, tableId, kAnyLength);
        if (!countOut) {
            return kBadPointer;
        }
        *countOut = static_cast<int32_t>(t.store.Count());
        return kOk;
    });
}

int32_t qordbcli_GetNextId_12(int32_t conn, const char* name, int32_t* valueOut) {
    return RunExport("_GetNextId@12", [&] {
        Connection& c = Use(conn, Need::Login);
        if (!name || !valueOut) {
            return kBadPointer;
        }
        if (!MayUseSequence(c, name)) {
            return kNoRight;
        }
        int32_t value = 0;
        if (int32_t rc = NextSequenceValue(*c.sql, c.inTransaction, *c.sysdb, name, value)) {
            return rc;
        }
        *valueOut = value;
        return kOk;
    });
}

// _FindBlob@16, _NewBlob@16 and _DelBlob@8: blobs of the service, by id from
// 1, never given again; they are part of the connection's transaction.
#include <cstring>

#include "qordbcli/engine/Buffers.h"
#include "qordbcli/engine/Connections.h"
#include "qordbcli/engine/Export.h"
#include "qordbcli/engine/Transactions.h"

using namespace qordb;

// The connection is checked before the out pointers, so a bad connection is reported ahead of a
// null pointer. The copy goes to a fresh buffer from CopyToBuffer, and its length is narrowed to
// int32.
int32_t qordbcli_FindBlob_16(int32_t conn, int32_t blobId, int32_t* lenOut, void** dataOut) {
    return RunExport(
        "_FindBlob@16",
        [&] {
            Connection& c = Use(conn, Need::Login);
            if (!lenOut || !dataOut) {
                return kBadPointer;
            }
            auto q = c.sql->Prepare("SELECT data FROM _si_blob WHERE id = ?");
            q->Reset().Bind(1, static_cast<int64_t>(blobId));
            if (!q->Step()) {
                return kNotFound;
            }
            // A blob is stored as one; anything else is a damaged database.
            if (sqlite3_column_type(q->Raw(), 0) != SQLITE_BLOB) {
                return kDamaged;
            }
            const std::string data = q->Bytes(0);
            *dataOut = CopyToBuffer(data.data(), data.size());
            *lenOut = static_cast<int32_t>(data.size());
            return kOk;
        },
        lenOut, dataOut);
}

// The end pointer comes before the start pointer. An empty blob (start == end) may have both null;
// "" then gives the string_view a valid pointer. An end before the start is refused.
int32_t qordbcli_NewBlob_16(int32_t conn, int32_t* blobId, const void* dataEnd,
                            const void* dataStart) {
    return RunExport("_NewBlob@16", [&] {
        Connection& c = Use(conn, Need::Login);
        const char* start = static_cast<const char*>(dataStart);
        const char* end = static_cast<const char*>(dataEnd);
        if (!blobId || end < start || (start != end && (!start || !end))) {
            return kBadPointer;
        }
        // Ties the insert to the connection's transaction; only Commit below makes it part of that
        // transaction.
        WriteScope scope(*c.sql, c.inTransaction);
        c.sql->Prepare("INSERT INTO _si_blob(data) VALUES (?)")
            ->Reset()
            .BindBlob(1, std::string_view(start ? start : "", static_cast<size_t>(end - start)))
            .Run();
        // Read before Commit, while this insert is still the last one on the handle. The id is
        // then narrowed to int32 for the caller.
        const int64_t id = c.sql->LastRowId();
        scope.Commit();
        *blobId = static_cast<int32_t>(id);
        return kOk;
    });
}

int32_t qordbcli_DelBlob_8(int32_t conn, int32_t blobId) {
    return RunExport("_DelBlob@8", [&] {
        Connection& c = Use(conn, Need::Login);
        WriteScope scope(*c.sql, c.inTransaction);
        c.sql->Prepare("DELETE FROM _si_blob WHERE id = ?")
            ->Reset()
            .Bind(1, static_cast<int64_t>(blobId))
            .Run();
        // An id with no row returns kNotFound before Commit, so the scope ends without being
        // committed.
        if (sqlite3_changes(c.sql->Handle()) == 0) {
            return kNotFound;
        }
        scope.Commit();
        return kOk;
    });
}

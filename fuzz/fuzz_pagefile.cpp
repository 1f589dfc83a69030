// Fuzzes the check a service file passes before it is opened (its size and
// header) and the page layer's reads of a file and its write-ahead log, as a
// check reads them: the file probed, then opened read-only through the page
// layer (which looks past the point where recovery of the log would stop)
// and read whole by SQLite. Invariants: nothing crashes or trips a
// sanitizer; every failure is an engine answer; neither the file nor its log
// changes; the look at the log reads only inside it.
//
// Input: the first byte chooses the files. Even: the rest is a whole file,
// without a log. Odd: a sound service with a log of three committed
// transactions, changed by the rest in records of six bytes (0: the file, 1:
// the log; a 32-bit offset, little-endian, taken modulo the file's size; a
// byte to XOR there); a last record of one byte cuts the log to that many
// 256ths of its frames.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzTempDir.h"
#include "qordbcli/engine/Format.h"
#include "qordbcli/engine/Guard.h"
#include "qordbcli/engine/LogCheck.h"
#include "qordbcli/engine/Report.h"
#include "qordbcli/engine/Sql.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_abi.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

std::string dir;
std::string soundFile, soundLog;  // the service and its log, as a crash leaves them

void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A service whose log holds three committed transactions of a connection
// that is still open when the files are taken.
void BuildSound() {
    qordb::ImageBuilder image;
    image.Table("ITEMS").Field("ID", 'l', 0, 'u').Field("NAME", 'c', 40, 'd');
    const std::string bytes = image.Build();
    int32_t dbId = 0;
    Check(qordb_admin_create_service("srv", "BASE", "ADMIN", "SECRET") == 0);
    Check(qordb_admin_add_database("srv", "BASE", "STORE", 0, bytes.data(),
                                   static_cast<int32_t>(bytes.size()), nullptr, 1, &dbId) == 0);
    int32_t conn = 0;
    Check(qordbcli_CreateDbHandler_4(&conn) == 0);
    const LoginBlock block = qordbcli::MakeLoginBlock("ADMIN", "SECRET", "srv", "BASE");
    Check(qordbcli_InitUserEx_8(conn, &block) == 0);
    Check(qordbcli_OpenDbExA_16(conn, dbId, "STORE", 0) == 0);
    const std::string file = dir + "/srv.srv/base.qdb";
    soundFile = Read(file);
    const int32_t len = image.DataLen("ITEMS");
    for (int32_t id = 1; id <= 30; ++id) {
        if (id % 10 == 1)
            Check(qordbcli_BeginTransaction_16(conn, "T", 0, 0) == 0);
        std::string r(static_cast<size_t>(len), '\0');
        std::memcpy(&r[image.Offset("ITEMS", "ID")], &id, 4);
        std::memcpy(&r[image.Offset("ITEMS", "NAME")], "name", 4);
        void* p = r.data();
        Check(qordbcli_NewRec_20(conn, dbId, image.TableId("ITEMS"), len, &p) == 0);
        if (id % 10 == 0)
            Check(qordbcli_EndTransaction_8(conn, 1) == 0);
    }
    soundLog = Read(file + "-wal");
    Check(soundLog.size() > 32);
    qordbcli_FreeDbHandler_4(conn);
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads the whole file as a check does; any failure is an engine answer.
void ReadAsACheck(const std::string& path) {
    qordb::QuietReports quiet;
    const qordb::FileProbe probe = qordb::ProbeFile(path);
    if (probe.format == qordb::FileFormat::Unusable)
        return;
    try {
        qordb::Sql sql(path, qordb::FileMode::ReadOnly);
        for (const char* statement :
             {"PRAGMA integrity_check", "SELECT name FROM sqlite_schema WHERE type = 'table'"}) {
            auto q = sql.Prepare(statement);
            for (int rows = 0; rows < 1000 && q->Step(); ++rows) {
            }
        }
    } catch (const qordb::Failure& f) {
        Check(f.code >= 10002 && f.code <= 10070);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string base = fuzz::TempDir("fuzz-pagefile");
    dir = base;
    setenv("QORDB_HOME", base.c_str(), 1);
    BuildSound();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::string file, log;
    if (data[0] % 2 == 0) {
        file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        file = soundFile;
        log = soundLog;
        size_t at = 1;
        for (; at + 6 <= size; at += 6) {
            std::string& target = data[at] % 2 ? log : file;
            target[Le32(data + at + 1) % target.size()] ^= static_cast<char>(data[at + 5]);
        }
        if (at < size)
            log.resize(32 + (log.size() - 32) * data[at] / 256);
    }
    const std::string path = dir + "/probe.qdb";
    Write(path, file);
    if (!log.empty())
        Write(path + "-wal", log);

    ReadAsACheck(path);
    // The look at the log, over the bytes alone.
    qordb::LostCommits(static_cast<int64_t>(log.size()), 4096,
                       [&](uint8_t* into, size_t n, int64_t offset) {
                           Check(offset >= 0 && offset + n <= log.size());
                           std::memcpy(into, log.data() + offset, n);
                           return true;
                       });

    // Nothing written; a log SQLite had to make to read the file stays empty.
    Check(Read(path) == file);
    Check(Read(path + "-wal") == log);
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    return 0;
}

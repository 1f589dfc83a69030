/*
 * Builds and copies test services, inspects and damages their SQLite-based files, and runs the
 * build's programs against them. BuildOnce parses a list of fixture files into one fixture and
 * builds it once per test program into a numbered folder; each FixtureService then copies that
 * folder into its own home, points QORDB_HOME at it and registers the service. Rows, PageSize and
 * TableOf read the service file with plain SQLite, and the FlipBit methods use them to find and
 * damage one byte. Handles, cleanup calls and the saved QORDB_HOME are undone in the destructor,
 * which also compares the library's outstanding buffers with their count at the start.
 */
#include "FixtureService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Platform/AsciiText.h"
#include "Platform/Registry.h"
#include "qordbcli/fixture/Fixture.h"
#include "qordbcli/image/ImageBuilder.h"
#include "qordbcli/qordbcli_admin.h"

namespace qortest {

namespace {

// The paths and names BuildOnce records for one built file list: the built QORDB_HOME and the
// server and service the fixture files named.
struct Built {
    std::string home, server, service;
};

// The folder a list of fixture files was built into, once per test program.
const Built& BuildOnce(const std::vector<std::string>& files) {
    // Both statics live for the whole test program, so every built home stays on disk while later
    // objects copy it.
    static TempDir masters;
    // Keyed by the exact list, in order: the same files in another order are parsed in that order
    // and built again.
    static std::map<std::vector<std::string>, Built> built;
    if (auto it = built.find(files); it != built.end())
        return it->second;
    // Every file is parsed into this one fixture in the list's order; the first parse error throws
    // and nothing is built.
    qordb::Fixture fixture;
    std::string error;
    for (const std::string& file : files)
        if (!qordb::ParseFixtureFile(file, fixture, error))
            throw std::runtime_error(error);
    // Folders are numbered by how many lists were built before: the first list goes to "0", the
    // second to "1".
    std::string home = masters / std::to_string(built.size());
    // BuildFixture writes into whatever QORDB_HOME names, so it is set just before; the
    // constructor sets it again afterwards.
    setenv("QORDB_HOME", home.c_str(), 1);
    if (!qordb::BuildFixture(fixture, error))
        throw std::runtime_error(error);
    return built[files] = Built{home, fixture.server, fixture.service};
}

}  // namespace

// The values are compared between two calls in the same run; std::hash gives the same value for
// the same bytes only within one execution.
FileBytes FilesBelow(const std::string& dir) {
    FileBytes files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string& said = files[e.path().string()];
        // Folders and any other entry that is not a regular file are recorded as "folder", so one
        // added or removed also changes the map.
        if (!e.is_regular_file()) {
            said = "folder";
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        said = std::to_string(bytes.size()) + " bytes, hash " +
               std::to_string(std::hash<std::string>()(bytes));
    }
    return files;
}

// The page size is read big-endian from header bytes 16 and 17; sound.at(16) throws
// std::out_of_range when sound holds fewer than 17 bytes.
std::vector<UnusableFile> UnusableFiles(const std::string& sound) {
    // The page size in the header (bytes 16 and 17, 1 for 65536).
    const size_t size = static_cast<uint8_t>(sound.at(16)) << 8 | static_cast<uint8_t>(sound[17]);
    // Example: header bytes 0x10 0x00 give 4096; an 8192-byte file then has pages = 2, and the
    // last case below is 4096 bytes with the message "holds 1 pages where its header counts 2".
    const size_t pageSize = size == 1 ? 65536 : size, pages = sound.size() / pageSize;
    return {
        {"", "holds only 0 bytes, too few for a service file"},
        {"S", "holds only 1 byte, too few for a service file"},
        {std::string(200, 'x'), "is not a service file"},
        {sound.substr(0, sound.size() - 1),
         "is " + std::to_string(sound.size() - 1) +
             " bytes long, no whole number of 4096-byte pages: the file was cut short or "
             "lengthened"},
        {sound.substr(0, sound.size() - pageSize),
         "holds " + std::to_string(pages - 1) + " pages where its header counts " +
             std::to_string(pages) + ": the file was cut short"},
    };
}

// The commands run through the shell in order, and the first that exits with a nonzero status
// throws, so later ones do not run and the dump or a half-written file may stay behind.
void WritePreviousFormat(const std::string& file) {
    const std::string dump = file + ".dump";
    const std::string commands[] = {
        "sqlite3 -readonly '" + file + "' .dump > '" + dump + "'",
        "rm -f '" + file + "' '" + file + "-wal' '" + file + "-shm'",
        "sqlite3 '" + file + "' < '" + dump + "'",
        "sqlite3 '" + file +
            "' \"PRAGMA journal_mode=WAL; UPDATE _si_meta SET value = '3' WHERE key = 'format'\" "
            ">/dev/null",
        "chmod 600 '" + file + "'",
        "rm '" + dump + "'",
    };
    // The file and its -wal and -shm are removed after the dump so that the reload builds a new
    // file instead of adding to the old one.
    for (const std::string& command : commands)
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
}

// Order matters: the previous QORDB_HOME is saved first, the home is filled, QORDB_HOME is set,
// and only then is the library reset and its buffer count taken.
FixtureService::FixtureService(const std::string& service, const std::vector<std::string>& files,
                               const std::string& server)
    : service_(service), server_(server) {
    if (const char* old = std::getenv("QORDB_HOME")) {
        hadHome_ = true;
        savedHome_ = old;
    }
    if (!files.empty()) {
        const Built& built = BuildOnce(files);
        // Service names are compared ignoring ASCII case; the server is always taken from the
        // fixture, so the `server` argument counts only when no files are given.
        if (!platform::AsciiEqualNoCase(built.service, service))
            throw std::runtime_error("the fixture files describe the service " + built.service);
        server_ = built.server;
        // Each object gets a recursive copy of the built home, so a test that writes to its
        // service leaves the built copy and other objects unchanged.
        std::filesystem::copy(built.home, home_.Path(), std::filesystem::copy_options::recursive);
    }
    setenv("QORDB_HOME", home_.Path().c_str(), 1);
    qordb_admin_reset();
    // Taken after the reset, so the destructor's check counts only buffers handed out during this
    // object's life.
    buffersAtStart_ = qordb_admin_outstanding_buffers();
    if (files.empty() &&
        qordb_admin_create_service(server_.c_str(), service_.c_str(), kAdmin, kPassword) != 0)
        throw std::runtime_error("cannot create the service " + service_);
    // Home() ends with '/'; for server "localhost" and service "DARNOK" this gives Home() +
    // "localhost.srv/darnok.qdb".
    file_ = home_.Path() + platform::AsciiLower(server_) + ".srv/" +
            platform::AsciiLower(service_) + ".qdb";
    dbIds_["SYSDB"] = kSysDbId;
    // The key under software\qodbclients\<service> gives the server and service under that name;
    // failing to create it or to set either text throws.
    platform::RegKey key;
    if (!key.Create("software\\qodbclients\\" + service_) || !key.SetText("server", server_) ||
        !key.SetText("service", service_))
        throw std::runtime_error("cannot configure the service " + service_);
}

// Cleanup runs in reverse order: ends_ from its back (the last added first), then handles, then
// the buffer check, and only then the reset and QORDB_HOME.
FixtureService::~FixtureService() {
    while (!ends_.empty()) {
        ends_.back()();
        ends_.pop_back();
    }
    for (int32_t h : handles_)
        qordbcli_FreeDbHandler_4(h);
    // EXPECT_EQ only records a failure here, so the rest of the destructor still runs.
    EXPECT_EQ(qordb_admin_outstanding_buffers(), buffersAtStart_) << "library buffers not released";
    qordb_admin_reset();
    if (hadHome_)
        setenv("QORDB_HOME", savedHome_.c_str(), 1);
    else
        unsetenv("QORDB_HOME");
}

std::string FixtureService::File() const {
    return file_;
}

Lines FixtureService::FilesHoldingOutput(const std::vector<std::string>& texts) const {
    Lines holding;
    // The lock file counts as holding output whenever it is non-empty, even when it holds none of
    // the texts.
    const std::filesystem::path lock = file_ + "-lock";
    // Only the service file's own folder is read, not its subfolders.
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(file_).parent_path())) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        bool holds = e.path() == lock && !bytes.empty();
        // Empty texts are skipped because std::string::find("") matches at position 0 of any file.
        for (const std::string& text : texts)
            holds = holds || (!text.empty() && bytes.find(text) != std::string::npos);
        if (holds)
            holding.push_back(e.path().filename().string());
    }
    return holding;
}

// `view` is put into the SQL as text and matched ignoring case; exactly one row must come back.
std::string FixtureService::TableOf(const std::string& view) const {
    const Lines sql =
        Rows("SELECT sql FROM sqlite_schema WHERE name = '" + view + "' COLLATE NOCASE");
    if (sql.size() != 1)
        throw std::runtime_error("no view " + view);
    // Takes the word after the last " FROM " up to the next space: "... FROM t12 WHERE x" gives
    // "t12", and "... FROM t12" gives "t12" through to the end.
    const size_t from = sql[0].rfind(" FROM ") + 6;
    return sql[0].substr(from, sql[0].find(' ', from) - from);
}

// This must match the library's standard error text byte for byte, including the trailing newline.
std::string FixtureService::PreviousFormatRefusal() const {
    return "qordbcli: " + file_ +
           ": is a service file of the previous storage format (3); convert it with: "
           "qordb-admin upgrade --server " +
           server_ + " " + service_ + "\n";
}

ProgramResult FixtureService::Upgrade() const {
    return RunProgram(BuildProgram("qordb-admin"), {"upgrade", "--server", server_, service_});
}

// The file is opened read-only; the unique_ptr closes the handle even when opening fails.
Lines FixtureService::Rows(const std::string& sql) const {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    if (opened != SQLITE_OK)
        throw std::runtime_error("cannot open " + file_);
    sqlite3_stmt* rawStmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &rawStmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db.get())) + ": " + sql);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(rawStmt, sqlite3_finalize);
    Lines rows;
    // Stepping stops at the first result that is not a row, so an error part way through returns
    // the rows read so far.
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
            const unsigned char* text = sqlite3_column_text(stmt.get(), c);
            // Columns are joined with '|', and a NULL column becomes an empty string, so NULL and
            // '' look the same.
            row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
    }
    return rows;
}

// Header bytes 16 and 17, big-endian; a file shorter than 18 bytes leaves the missing bytes zero.
int64_t FixtureService::PageSize() const {
    std::ifstream f(file_, std::ios::binary);
    uint8_t header[18] = {};
    f.read(reinterpret_cast<char*>(header), sizeof header);
    return header[16] << 8 | header[17];
}

void FixtureService::FlipBitAt(int64_t at) const {
    namespace fs = std::filesystem;
    // Frames in the write-ahead log would be read instead of the file's page, so the flipped byte
    // would not be seen; a log with frames throws.
    if (fs::exists(file_ + "-wal") && fs::file_size(file_ + "-wal") > 0)
        throw std::runtime_error("pages of " + file_ + " are in its write-ahead log");
    std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    // XOR with 0x04 changes exactly one bit; a second flip at the same place restores the byte.
    const char byte = static_cast<char>(f.get() ^ 0x04);
    f.seekp(at);
    f.put(byte);
    // The empty log and its index a plain reader leaves go again.
    if (fs::exists(file_ + "-wal")) {
        fs::remove(file_ + "-wal");
        fs::remove(file_ + "-shm");
    }
}

// The LIKE pattern matches an index whose SQL ends in " (column)", such as "... ON t12 (f0)";
// exactly one such index must exist.
int64_t FixtureService::FlipBitInIndex(const std::string& view, const std::string& column) const {
    const std::string table = TableOf(view);
    const Lines root =
        Rows("SELECT rootpage FROM sqlite_schema WHERE type = 'index' AND tbl_name = '" + table +
             "' AND sql LIKE '% (" + column + ")'");
    if (root.size() != 1)
        throw std::runtime_error("no index of " + view + " on " + column);
    const int64_t pageSize = PageSize();
    const int64_t page = std::stoll(root[0]);
    std::ifstream f(file_, std::ios::binary);
    // Pages are numbered from 1, so page 3 of a 4096-byte-page file starts at byte 8192.
    f.seekg((page - 1) * pageSize);
    // In SQLite's file format, a first page byte of 0x0A marks a leaf page of an index b-tree.
    if (f.get() != 0x0A)
        throw std::runtime_error("the index of " + view + " on " + column + " is no single leaf");
    // The entry inserted first ends where the page's checksum begins.
    FlipBitAt(page * pageSize - 9);
    return page;
}

int64_t FixtureService::FlipBitInPageHolding(const std::string& bytes) const {
    std::ifstream f(file_, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t at = file.find(bytes);
    if (bytes.empty() || at == std::string::npos)
        throw std::runtime_error(file_ + " does not hold the bytes to damage");
    FlipBitAt(static_cast<int64_t>(at));
    // Example: a match at byte 5000 with 4096-byte pages flips that byte and returns page 2.
    return static_cast<int64_t>(at) / PageSize() + 1;
}

int64_t FixtureService::FlipBitInLogFrameHolding(const std::string& bytes) const {
    const std::string log = file_ + "-wal";
    std::fstream f(log, std::ios::in | std::ios::out | std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // rfind gives the last occurrence, so the last frame holding the bytes is the one damaged; a
    // match below byte 32 lies in the log's header and throws.
    const size_t at = bytes.empty() ? std::string::npos : text.rfind(bytes);
    if (at == std::string::npos || at < 32)
        throw std::runtime_error(log + " does not hold the bytes to damage");
    // Resets the stream's state before switching from reading to writing at the match.
    f.clear();
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(text[at] ^ 0x04));
    // The log's header: its page size, big-endian, at byte 8; a frame is its
    // 24-byte header and a page.
    const auto* header = reinterpret_cast<const uint8_t*>(text.data());
    const int64_t pageSize = header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11];
    // Frames start after the 32-byte log header; with 4096-byte pages a match at byte 4252 gives
    // (4252 - 32) / 4120 + 1 = 2.
    return static_cast<int64_t>(at - 32) / (pageSize + 24) + 1;
}

// On failure the test continues and the id stays -1 unless the library set it.
int32_t FixtureService::AddUser(const std::string& name, const std::string& password,
                                bool enabled) {
    int32_t id = -1;
    EXPECT_EQ(qordb_admin_add_user(server_.c_str(), service_.c_str(), name.c_str(),
                                   password.c_str(), enabled ? 1 : 0, 0, &id),
              0)
        << name;
    return id;
}

// An empty `versions` passes a null pointer and a count of 0; otherwise the pointer with a count
// of 1.
int32_t FixtureService::AddDatabase(const std::string& name, const std::string& image,
                                    const std::vector<int32_t>& versions) {
    int32_t dbId = 0;
    EXPECT_EQ(qordb_admin_add_database(server_.c_str(), service_.c_str(), name.c_str(), 0,
                                       image.data(), static_cast<int32_t>(image.size()),
                                       versions.empty() ? nullptr : versions.data(),
                                       versions.empty() ? 0 : 1, &dbId),
              0)
        << name;
    // Recorded even when the call failed, then with the id the library left or 0.
    dbIds_[name] = dbId;
    return dbId;
}

int32_t FixtureService::AddDatabase(const std::string& name, const qordb::ImageBuilder& image,
                                    const std::vector<int32_t>& versions) {
    return AddDatabase(name, image.Build(), versions);
}

// The name and text pointers point into `values`, which lives through the call.
void FixtureService::Put(int32_t dbId, const std::string& table, const FieldTexts& values) {
    std::vector<const char*> names, texts;
    for (const auto& [name, text] : values) {
        names.push_back(name.c_str());
        texts.push_back(text.c_str());
    }
    EXPECT_EQ(qordb_admin_put_record_text(server_.c_str(), service_.c_str(), dbId, table.c_str(),
                                          names.data(), texts.data(),
                                          static_cast<int32_t>(values.size())),
              0)
        << table;
}

// The computer name and process id are fixed, so every login block the test builds carries the
// same values.
LoginBlock FixtureService::Block(const std::string& user, const std::string& password,
                                 const char* server, const char* service) const {
    LoginBlock b = qordbcli::MakeLoginBlock(user, password, server ? server : server_,
                                            service ? service : service_);
    std::strcpy(b.computerName, "TESTHOST");
    b.processId = 4242;
    return b;
}

// The handle is kept before the login, so the destructor frees it even when the login fails.
int32_t FixtureService::TryLogin(const std::string& user, const std::string& password,
                                 const char* server, const char* service, int32_t* conn) {
    int32_t handle = kNoConnection;
    EXPECT_EQ(qordbcli_CreateDbHandler_4(&handle), 0);
    Keep(handle);
    if (conn)
        *conn = handle;
    LoginBlock b = Block(user, password, server, service);
    return qordbcli_InitUserEx_8(handle, &b);
}

// A failed login is only recorded; the handle is returned anyway.
int32_t FixtureService::Login(const std::string& user, const std::string& password) {
    int32_t conn = kNoConnection;
    EXPECT_EQ(TryLogin(user, password, nullptr, nullptr, &conn), 0) << user;
    return conn;
}

// Returns its argument, so a new handle can be created and kept in one expression.
int32_t FixtureService::Keep(int32_t handle) {
    handles_.push_back(handle);
    return handle;
}

ProgramResult FixtureService::Run(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& input, const std::vector<std::string>& env) {
    return RunProgram(BuildProgram(program), args, input, env);
}

// The probe's start environment gets two more variables: the file whose reads are counted and the
// number of the read that fails.
ProgramResult FixtureService::RunWithFailingRead(const std::string& program,
                                                 const std::vector<std::string>& args, int read,
                                                 bool errorClosed) {
    std::vector<std::string> env = StartProbeEnv("");
    env.push_back("QOR_PROBE_READS_OF=" + file_);
    env.push_back("QOR_PROBE_FAIL_READ=" + std::to_string(read));
    return errorClosed ? RunProgramWithoutStandardError(BuildProgram(program), args, env)
                       : Run(program, args, "", env);
}

// The program runs on another thread and writes its calls to a trace file; the file is polled
// every 2 ms until the begin call appears or 60 seconds pass.
ProgramResult FixtureService::RunMeetingItsBegin(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 const std::function<void()>& atBegin) {
    TempDir dir;
    const std::string trace = dir / "calls";
    // The lambda captures by reference; `dir` and `trace` stay valid because run.get() returns
    // before they end, and if atBegin throws, the future's destructor waits for the program.
    std::future<ProgramResult> run = std::async(
        std::launch::async, [&] { return Run(program, args, "", {"QORDB_FAULT_TRACE=" + trace}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFile(trace).find(" _BeginTransaction@16") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Called even when the deadline passed without the begin call appearing in the trace.
    atBegin();
    return run.get();
}

}  // namespace qortest

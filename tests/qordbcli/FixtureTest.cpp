// The fixture format: qordb-admin builds a service from text, the engine
// serves it, and the sqlite3 shell shows its rows through the views.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

#include "EngineFixture.h"
#include "FailingAllocation.h"
#include "ProgramRun.h"
#include "TempRegistry.h"
#include "qordbcli/fixture/Fixture.h"

namespace qordbtest {
namespace {

const char kSchema[] = R"(# A small shop.
service Market
server srv
user ADMIN SECRET
user CLERK PW
user OLD PW disabled
param debuglog 3

database STORE id 30 version 1 2 3 4
table ITEMS offset 4
field ID l unique
field NAME c 16 key
field PRICE F
field QTY s unsigned
field CODE c 3 unsigned
key BYNAME unique NAME ID
sql ITEMS NAME 1 15 0
row ITEMS ID=1 NAME="Big apple" PRICE=1.25 QTY=65535 CODE="\x01\x02\x03"
row ITEMS ID=2 NAME=Pear PRICE=-0.5e1 QTY=7

database SYSDB
row sequencies seq_name=STORE_ITEMS_NEXTID seq_id=3 seq_step=1

database STORE
row ITEMS ID=3 NAME=Plum PRICE=2 QTY=1
)";

std::string BinDir();

// The names in a folder, each followed by a blank.
std::string Entries(const std::string& dir) {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names += e.path().filename().string() + " ";
    return names;
}

// What a shell command writes (standard error too).
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, p)) {
            out.append(buf, n);
        }
        pclose(p);
    }
    return out;
}

// The plain sqlite3 shell with the field functions loaded once.
std::string Shell(const std::string& file, const std::string& sql) {
    return Output("sqlite3 -readonly -separator '|' -cmd '.load " + BinDir() +
                  "/../lib/libqordbfields' '" + file + "' '" + sql + "'");
}

std::string BinDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

TEST_F(Engine, QordbAdminBuildsAServiceTheShellCanRead) {
    std::string schema = service_.Home() + "shop.fixture";
    std::ofstream(schema) << kSchema;
    std::string command =
        BinDir() + "/qordb-admin --home '" + service_.Home() + "' build '" + schema + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::string file = service_.Home() + "srv.srv/market.qdb";
    EXPECT_EQ(Shell(file, "SELECT * FROM \"STORE.ITEMS\""),
              "1|Big apple|1.25|65535|\x01\x02\x03\n2|Pear|-5.0|7|\n3|Plum|2.0|1|\n");
    EXPECT_EQ(Shell(file, "SELECT NAME, DBID, VERMAJOR, VERBUILD FROM \"SYSDB.TABLESPACE\""),
              "SYSDB|19|0|0\nSTORE|30|1|4\n");
    EXPECT_EQ(Shell(file,
                    "SELECT f.FLDNAME, f.SQLTYPE, f.LENGTH FROM \"SYSDB.FIELDS\" f JOIN "
                    "\"SYSDB.TABLES\" t ON t.TABLEID = f.TABLEID WHERE t.ID = 30"),
              "ID|8|0\nNAME|1|15\nPRICE|2|0\nQTY|8|0\nCODE|1|0\n");

    // The engine serves it: users, the sequence seed, rows by the compound key.
    EXPECT_EQ(service_.TryLogin("CLERK", "PW", "SRV", "market"), 0);
    EXPECT_EQ(service_.TryLogin("OLD", "PW", "SRV", "MARKET"), 10067);
    int32_t conn = 0;
    ASSERT_EQ(service_.TryLogin("ADMIN", "SECRET", "srv", "Market", &conn), 0);
    int32_t next = 0;
    ASSERT_EQ(qordbcli_GetNextId_12(conn, "STORE_ITEMS_NextID", &next), 0);
    EXPECT_EQ(next, 3);
    char* value = nullptr;
    ASSERT_EQ(qordbcli_GetServerParam_12(conn, "debuglog", &value), 0);
    EXPECT_STREQ(value, "3");
    qordbcli_FreePtr_4(value);
    ASSERT_EQ(qordbcli_OpenDbExA_16(conn, 30, "store", 0), 0);
    ASSERT_EQ(qordbcli_DefineKey_16(conn, 30, 10000, 5), 0);  // BYNAME
    void* rec = nullptr;
    ASSERT_EQ(qordbcli_FirstRec_20(conn, 30, 10000, 4 + 16 + 8 + 2 + 3, &rec), 0);
    EXPECT_STREQ(static_cast<char*>(rec) + 4, "Big apple");
    qordbcli_FreePtr_4(rec);
}

// The field functions of the shell's extension look at a stored image before
// they take room for the length it is said to have: a one-byte value said to
// be two thousand million bytes long is a damaged image, never an allocation
// (the shell runs with too little address space for one).
TEST(FieldFunctions, AnImageIsLookedAtBeforeRoomForItsLengthIsTaken) {
    const std::string out = Output("ulimit -v 400000; sqlite3 :memory: -cmd '.load " + BinDir() +
                                   "/../lib/libqordbfields' \"SELECT qordb_value(x'414200', 3, "
                                   "'c', 0, 3, 0); SELECT qordb_value(x'00', 2000000000, 'c', 0, "
                                   "10, 0)\"");
    EXPECT_NE(out.find("AB\n"), std::string::npos) << out;
    EXPECT_NE(out.find("damaged record image"), std::string::npos) << out;
    EXPECT_EQ(out.find("out of memory"), std::string::npos) << out;
}

// The initial user's password from the environment when the command line
// gives none, never asked for without a terminal; the default home made with
// its missing parents, private to the user.
TEST_F(Engine, QordbAdminTakesThePasswordFromTheEnvironmentIntoADefaultHome) {
    std::string schema = service_.Home() + "shop.fixture";
    std::ofstream(schema) << "service Market\nserver srv\nuser ADMIN SECRET\n";
    const std::string user = service_.Home() + "fresh/account";
    const std::string run = "env -u QORDB_HOME -u XDG_DATA_HOME HOME='" + user + "' ";
    const std::string admin = BinDir() + "/qordb-admin build --user BOSS '" + schema + "'";
    EXPECT_NE(std::system((run + admin + " </dev/null 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((run + "QORDB_ADMIN_PASSWORD=Pw " + admin + " </dev/null").c_str()), 0);

    const std::string home = user + "/.local/share/qordb";
    struct stat st {};
    ASSERT_EQ(stat(home.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    setenv("QORDB_HOME", home.c_str(), 1);
    EXPECT_EQ(service_.TryLogin("BOSS", "PW", "srv", "Market"), 0);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", "srv", "Market"), 10014);
    setenv("QORDB_HOME", service_.Home().c_str(), 1);
}

// qordb-admin's command line: its help on standard output with status 0, a
// fault of usage on standard error with status 2, options as "--name value"
// or "--name=value", before or after the verb and the files.
// Runs qordb-admin and checks its exit status and how its output and error
// start (each empty when expected so); the command line, for messages.
std::string ExpectAdmin(const std::vector<std::string>& args, int status, const std::string& out,
                        const std::string& err) {
    qortest::ProgramResult r = qortest::RunProgram(qortest::BuildProgram("qordb-admin"), args);
    std::string line;
    for (const std::string& a : args)
        line += a + " ";
    EXPECT_EQ(r.status, status) << line << r.err;
    EXPECT_EQ(r.out.substr(0, out.size()), out) << line;
    EXPECT_EQ(r.out.empty(), out.empty()) << line << r.out;
    EXPECT_EQ(r.err.substr(0, err.size()), err) << line;
    EXPECT_EQ(r.err.empty(), err.empty()) << line << r.err;
    return line;
}

TEST_F(Engine, QordbAdminCommandLine) {
    const std::string schema = service_.Home() + "small.fixture";
    std::ofstream(schema) << "service Small\nuser ADMIN SECRET\n";
    const std::string usage = "usage: qordb-admin [--home DIR] build";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;  // what they start with
    } cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"build", "--help"}, 0, usage, ""},
        {{}, 2, "", usage},
        {{"build"}, 2, "", "qordb-admin: build needs a FILE\n" + usage},
        {{"make", schema},
         2,
         "",
         "qordb-admin: unknown verb 'make' (build, check, upgrade, configure)\n" + usage},
        {{"--version"}, 0, "qordb-admin (QorRepairTools) ", ""},
        {{"check"}, 2, "", "qordb-admin: check needs a SERVICE\n" + usage},
        {{"upgrade", "One", "Two"},
         2,
         "",
         "qordb-admin: upgrade takes one SERVICE, not 2: 'One' 'Two'\n" + usage},
        {{"--home", service_.Home(), "check", "--server=srv", "NOSUCH"},
         1,
         "",
         "qordbcli: no service \"NOSUCH\": its file "},
        {{"--frob", "build", schema}, 2, "", "qordb-admin: unrecognized option '--frob'\n" + usage},
        {{"build", schema, "--service"},
         2,
         "",
         "qordb-admin: option '--service' requires an argument\n" + usage},
        {{"--home=" + service_.Home(), "build", "--server=srv", "--service=One", schema},
         0,
         "",
         ""},
        {{"--home", service_.Home(), "build", schema, "--service", "Two", "--user=BOSS",
          "--password=PW"},
         0,
         "",
         ""},
        // A verb refuses an option its usage line does not give it.
        {{"configure", "--user", "BOSS", "KEY"},
         2,
         "",
         "qordb-admin: configure does not take --user\n" + usage},
        {{"configure", "--pass=PW", "KEY"},
         2,
         "",
         "qordb-admin: configure does not take --password\n" + usage},
        {{"--home", service_.Home(), "configure", "KEY"},
         2,
         "",
         "qordb-admin: configure does not take --home\n" + usage},
        {{"check", "--user=BOSS", "--server=srv", "One"},
         2,
         "",
         "qordb-admin: check does not take --user\n" + usage},
        {{"check", "--password", "PW", "One"},
         2,
         "",
         "qordb-admin: check does not take --password\n" + usage},
        {{"upgrade", "One", "--service", "Two"},
         2,
         "",
         "qordb-admin: upgrade does not take --service\n" + usage},
        {{"--home", service_.Home(), "build", "--service", "Three", "--password=PW", schema},
         2,
         "",
         "qordb-admin: build takes --password only with --user\n" + usage},
    };
    for (const Case& c : cases)
        ExpectAdmin(c.args, c.status, c.out, c.err);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", "srv", "One"), 0);
    EXPECT_EQ(service_.TryLogin("BOSS", "PW", "localhost", "Two"), 0);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", "localhost", "Small"), 10039);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", "localhost", "Three"), 10039);
}

TEST(FixtureFormat, FaultsNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"table T\n", "t:1: 'table' outside a database"},
        {"database D\ntable T\nfield A x\n", "t:3: unknown field type x"},
        {"database D\ntable T\nfield A c\n", "t:3: field A: a 'c' field needs a length"},
        {"database D\ntable T\nfield A l primary\n", "t:3: unknown word 'primary' in a field line"},
        {"database D\ntable T\nkey K unique B\n", "t:3: unknown field B of table T"},
        {"database D\nrow T A=\"open\n", "t:2: unterminated quoted text"},
        {"database D\nrow T A=\"\\x4\"\n", "t:2: \\x needs two hexadecimal digits"},
        {"frobnicate\n", "t:1: unknown or malformed line 'frobnicate'"},
        {"database D\ndatabase d id 3\n", "t:2: database d is declared twice"},
        {"database D\ntable T\nfield A l\ntable t\n", "t:4: table t is declared twice"},
        // What a record cannot hold, and names given twice.
        {"database D\ntable T\nfield A l\ngap 2147483647\nfield B l\n",
         "t:4: gap 2147483647: the record of T would not fit 32767 bytes"},
        {"database D\ntable T\ngap -4\n", "t:3: gap -4: the record of T would not fit 32767 bytes"},
        {"database D\ntable T offset 2147483647\n",
         "t:2: table T: offset 2147483647 is not within 0..32767"},
        {"database D\ntable T offset 32000\nfield A c 800\n",
         "t:3: field A: the record of T would not fit 32767 bytes"},
        {"database D\ntable T\nfield A c 40000\n", "t:3: field A: length 40000"},
        {"database D\ntable T\nfield A l\nfield a s\n",
         "t:4: the table has a field named a already"},
        {"database D\ntable T\nfield A l\ngroup A 4\n",
         "t:4: the table has a field named A already"},
        {"database D\ntable T\ngroup G 0\n", "t:3: group G: a group needs a length"},
        {"database D\ntable T\nfield G g\n", "t:3: field G: a 'g' field needs a length"},
    };
    for (const Case& c : cases) {
        qordb::Fixture f;
        std::string error;
        EXPECT_FALSE(qordb::ParseFixture(c.text, "t", f, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(Engine, FixtureRowsThatDoNotFitAreRefused) {
    struct Case {
        const char* row;
        const char* error;
    } cases[] = {
        {"row T N=70000", "t:4: row of T: value does not fit its field"},
        {"row T S=toolong", "t:4: row of T: value does not fit its field"},
        {"row T X=1", "t:4: row of T: table T of database D has no field X"},
        {"row T N=1 S=ab Y=2", "t:4: row of T: table T of database D has no field Y"},
        {"row U N=1", "t:4: row of U: database D has no table U"},
    };
    int n = 0;
    for (const Case& c : cases) {
        qordb::Fixture f;
        std::string error;
        std::string text = "service S" + std::to_string(n++) +
                           "\nuser A B\ndatabase D\ntable T\nfield N s\nfield S c 4\n";
        text.insert(text.find("table"), std::string(c.row) + "\n");
        ASSERT_TRUE(qordb::ParseFixture(text, "t", f, error)) << error;
        f.server = kServer;
        EXPECT_FALSE(qordb::BuildFixture(f, error));
        EXPECT_EQ(error, c.error);
    }
}

// A fixture is built aside and put in place when complete: a fault in its
// last row leaves no service behind, and the next attempt builds it.
TEST_F(Engine, AFixtureThatFailsLeavesNothing) {
    const std::string text =
        "service PART\nuser ADMIN SECRET\nuser CLERK PW\ndatabase D id 40\ntable T\n"
        "field N s unique\nrow T N=1\nrow T N=2\n";
    auto entries = [&] { return Entries(service_.Home() + "srv.srv"); };
    const std::string before = entries();
    qordb::Fixture f;
    std::string error;
    ASSERT_TRUE(qordb::ParseFixture(text + "row T N=1\n", "t", f, error)) << error;
    f.server = kServer;
    EXPECT_FALSE(qordb::BuildFixture(f, error));
    EXPECT_EQ(error, "t:9: row of T: exists already");
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, "PART"), 10039);

    qordb::Fixture fixed;
    ASSERT_TRUE(qordb::ParseFixture(text, "t", fixed, error)) << error;
    fixed.server = kServer;
    ASSERT_TRUE(qordb::BuildFixture(fixed, error)) << error;
    EXPECT_EQ(service_.TryLogin("CLERK", "PW", kServer, "PART"), 0);
    EXPECT_FALSE(qordb::BuildFixture(fixed, error));
    EXPECT_EQ(error, "service PART: exists already");
}

// A build that an exception ends part-way leaves no folder beside the
// service, and no batch open: the next build makes the service. Here memory
// runs out for a line longer than the reading buffer, after the service and
// its first rows were made (a larger allocation than any other the build makes).
TEST_F(Engine, ABuildEndedByAnExceptionLeavesNothing) {
    const std::string file = service_.Home() + "long.fixture";
    std::ofstream(file) << "service LONG\nuser ADMIN SECRET\ndatabase D id 40\ntable T\n"
                           "field N l unique\nrow T N=1\nrow T N=2\n#"
                        << std::string(3 << 20, 'x') << "\nrow T N=3\n";
    qordb::Fixture f;
    std::string error;
    ASSERT_TRUE(qordb::ParseFixtureFile(file, f, error)) << error;
    f.server = kServer;
    auto entries = [&] { return Entries(service_.Home() + "srv.srv"); };
    const std::string before = entries();
    {
        qortest::FailingAllocation failing(0, 2 << 20);
        EXPECT_THROW(qordb::BuildFixture(f, error), std::bad_alloc);
        EXPECT_TRUE(failing.Failed());
    }
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, "LONG"), 10039);
    ASSERT_TRUE(qordb::BuildFixture(f, error)) << error;
    EXPECT_EQ(service_.TryLogin("ADMIN", "SECRET", kServer, "LONG"), 0);
}

// Rows are read from the files again while the service is built: a second
// file goes on with the database the first declared last; a line longer than
// the reading buffer and a last line without its line end are rows like any.
// A fault in the middle of a file's rows, after others went in, leaves
// nothing; so does a file changed between the parse and the build.
TEST_F(Engine, FixtureRowsStreamFromTheirFiles) {
    const std::string dir = service_.Home();
    const std::string schema = dir + "a.fixture", rows = dir + "b.rows";
    std::ofstream(schema) << "service STREAM\nuser ADMIN SECRET\ndatabase D id 40\ntable T\n"
                             "field N l unique\nfield S c 8\nrow T N=1 S=a\n#"
                          << std::string(5 << 19, 'x') << "\nrow T N=2 S=\"b c\"";
    auto entries = [&] { return Entries(service_.Home() + "srv.srv"); };
    auto build = [&](const std::string& rowsText, std::string& error,
                     const std::function<void()>& between = nullptr) {
        std::ofstream(rows) << rowsText;
        qordb::Fixture f;
        EXPECT_TRUE(qordb::ParseFixtureFile(schema, f, error)) << error;
        EXPECT_TRUE(qordb::ParseFixtureFile(rows, f, error)) << error;
        f.server = kServer;
        if (between)
            between();
        return qordb::BuildFixture(f, error);
    };
    const std::string before = entries();
    std::string error;
    EXPECT_FALSE(build("row T N=3\nrow T N=1 S=again\nrow T N=5\n", error));
    EXPECT_EQ(error, rows + ":2: row of T: exists already");
    EXPECT_FALSE(build("row T N=3\n", error, [&] { std::ofstream(rows, std::ios::app) << "#\n"; }));
    EXPECT_EQ(error, rows + ": changed while it was read");
    EXPECT_EQ(entries(), before);

    ASSERT_TRUE(
        build("row T N=3\ndatabase SYSDB\nrow sequencies seq_name=X seq_id=5 seq_step=1\n"
              "database d\nrow T N=4 S=d\n",
              error))
        << error;
    void* block = nullptr;
    int32_t len = 0, dataLen = 0;
    ASSERT_EQ(qordb_admin_read_records(kServer, "STREAM", 40, "T", &block, &len, &dataLen), 0);
    std::vector<std::string> got = Take(block, len, dataLen);
    std::vector<std::string> want;
    for (const auto& [n, s] : {std::pair{1, "a"}, {2, "b c"}, {3, ""}, {4, "d"}}) {
        std::string image(12, '\0');
        image[0] = static_cast<char>(n);
        image.replace(4, std::strlen(s), s);
        want.push_back(image);
    }
    EXPECT_EQ(got, want);
}

// A fixture that cannot be read twice (a pipe) is kept aside for its rows.
TEST_F(Engine, QordbAdminBuildsFromAPipe) {
    const std::string text =
        "service PIPED\nuser ADMIN SECRET\ndatabase D id 40\ntable T\nfield N l unique\n"
        "row T N=1\nrow T N=2\n";
    qortest::ProgramResult r = qortest::RunProgram(
        qortest::BuildProgram("qordb-admin"),
        {"--home", service_.Home(), "build", "--server", kServer, "/dev/stdin"}, text);
    ASSERT_EQ(r.status, 0) << r.err;
    void* block = nullptr;
    int32_t len = 0, dataLen = 0;
    ASSERT_EQ(qordb_admin_read_records(kServer, "PIPED", 40, "T", &block, &len, &dataLen), 0);
    EXPECT_EQ(Take(block, len, dataLen).size(), 2u);
}

// A layout of rows is the batch's: refused outside one and after its end.
TEST_F(Engine, RowLayoutsLiveInTheirBatch) {
    qordb::ImageBuilder image;
    image.Table("T").Field("N", 'l', 0, 'u');
    const std::string bytes = image.Build();
    ASSERT_EQ(qordb_admin_add_database(kServer, kService, "D", 40, bytes.data(),
                                       static_cast<int32_t>(bytes.size()), nullptr, 1, nullptr),
              0);
    const char* names[] = {"N"};
    const char* values[] = {"7"};
    int32_t layout = 0;
    EXPECT_EQ(qordb_admin_row_layout(kServer, kService, 40, "T", names, 1, &layout), 10060);
    ASSERT_EQ(qordb_admin_batch_begin(kServer, kService), 0);
    ASSERT_EQ(qordb_admin_row_layout(kServer, kService, 40, "T", names, 1, &layout), 0);
    EXPECT_EQ(qordb_admin_put_row(layout, values, nullptr), 0);
    EXPECT_EQ(qordb_admin_put_row(layout + 1, values, nullptr), 10060);
    ASSERT_EQ(qordb_admin_batch_end(1), 0);
    EXPECT_EQ(qordb_admin_put_row(layout, values, nullptr), 10060);
    void* block = nullptr;
    int32_t len = 0, dataLen = 0;
    ASSERT_EQ(qordb_admin_read_records(kServer, kService, 40, "T", &block, &len, &dataLen), 0);
    EXPECT_EQ(Take(block, len, dataLen), std::vector<std::string>{std::string("\x07\0\0\0", 4)});
}

// Quoted values are bytes: a zero byte inside one is stored with what follows it.
TEST_F(Engine, FixtureValuesKeepTheirZeroBytes) {
    qordb::Fixture f;
    std::string error;
    ASSERT_TRUE(qordb::ParseFixture(
        "service ZERO\nuser ADMIN SECRET\ndatabase D id 40\ntable T\nfield ID l unique\n"
        "field RAW c 4 unsigned\nfield TXT c 6\nrow T ID=1 RAW=\"a\\x00b\\x00\" TXT=\"x\\0y\"\n",
        "t", f, error))
        << error;
    f.server = kServer;
    ASSERT_TRUE(qordb::BuildFixture(f, error)) << error;
    void* block = nullptr;
    int32_t len = 0, dataLen = 0;
    ASSERT_EQ(qordb_admin_read_records(kServer, "ZERO", 40, "T", &block, &len, &dataLen), 0);
    std::vector<std::string> rows = Take(block, len, dataLen);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].substr(4), std::string("a\0b\0x\0y\0\0\0", 10));
}

// configure writes the key a program connects by, each value given or kept
// or defaulted, and leaves every other line of the registry file as it was.
TEST(QordbAdminConfigure, WritesTheKeyAndKeepsTheRestOfTheRegistry) {
    qortest::TempRegistry registry;
    std::filesystem::create_directories(registry.Dir() + "/qor");
    const std::string before = "# our services\n[software\\qodbclients\\OLD]\nserver=text:far\n";
    std::ofstream(registry.File()) << before;
    const std::string bad = "is not a name a service is known by";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err, file;  // out and err: what they start with or hold
    } cases[] = {
        {{"configure", "SHOP"},
         0,
         registry.File() + ": [software\\qodbclients\\SHOP] server=localhost service=SHOP\n",
         "",
         before + "[software\\qodbclients\\SHOP]\nserver=text:localhost\nservice=text:SHOP\n"},
        {{"configure", "--server=srv", "shop"},
         0,
         registry.File() + ": [software\\qodbclients\\shop] server=srv service=SHOP\n",
         "",
         before + "[software\\qodbclients\\SHOP]\nserver=text:srv\nservice=text:SHOP\n"},
        {{"configure", "OLD", "--service", "MAIN"},
         0,
         registry.File() + ": [software\\qodbclients\\OLD] server=far service=MAIN\n",
         "",
         "# our services\n[software\\qodbclients\\OLD]\nserver=text:far\nservice=text:MAIN\n"
         "[software\\qodbclients\\SHOP]\nserver=text:srv\nservice=text:SHOP\n"},
        {{"configure", "a/b"}, 2, "", "qordb-admin: the key 'a/b' " + bad, ""},
        {{"configure", "--server", std::string(32, 's'), "SHOP"},
         2,
         "",
         "qordb-admin: --server",
         ""},
        {{"configure", "--service=", "SHOP"},  // empty: kept
         0,
         registry.File() + ": [software\\qodbclients\\SHOP] server=srv service=SHOP\n",
         "",
         ""},
        {{"configure"}, 2, "", "qordb-admin: configure needs a KEY\nusage: ", ""},
        {{"configure", "A", "B"},
         2,
         "",
         "qordb-admin: configure takes one KEY, not 2: 'A' 'B'\nusage: ",
         ""},
    };
    std::string file = before;
    for (const Case& c : cases) {
        const std::string line = ExpectAdmin(c.args, c.status, c.out, c.err);
        if (!c.file.empty())
            file = c.file;
        EXPECT_EQ(registry.Text(), file) << line;
    }
}

// Output that cannot be written fails the run with 1 and says so on standard
// error: a full disk, and a pipe its reader closed, into which a program
// started as a shell starts it (SIGPIPE at its default) is not killed
// silently. What the verb was to do is done all the same: the key configure
// writes is written.
TEST_F(Engine, QordbAdminOutputThatCannotBeWrittenFailsTheRun) {
    const struct {
        std::vector<std::string> args;
        std::string what;  // what cannot be written
    } cases[] = {
        {{"--help"}, "the help"},
        {{"--version"}, "the version"},
        {{"configure", "SHOP"}, "the key was written, but its line"},
        {{"check", "--server", kServer, kService}, "the report"},
        {{"upgrade", "--server", kServer, kService}, "the report"},
    };
    const struct {
        qortest::OutputSink sink;
        std::string reason;
    } outputs[] = {{{}, "Broken pipe"}, {{"/dev/full"}, "No space left on device"}};
    for (const auto& output : outputs) {
        qortest::TempRegistry registry;
        for (const auto& c : cases) {
            const qortest::ProgramResult r =
                qortest::RunProgramInto(output.sink, qortest::BuildProgram("qordb-admin"), c.args);
            EXPECT_EQ(r.status, 1) << c.args[0] << " " << output.reason;
            EXPECT_EQ(r.err,
                      "qordb-admin: " + c.what + " cannot be written: " + output.reason + "\n");
        }
        EXPECT_NE(registry.Text().find(
                      "[software\\qodbclients\\SHOP]\nserver=text:localhost\nservice=text:SHOP\n"),
                  std::string::npos)
            << registry.Text();
    }
}

// Memory that runs out while a build's failure is reported (the image
// builder refused a table declared twice, and its message needs memory) ends
// qordb-admin with 1 and one line on standard error, never by a signal; no
// service is left behind.
TEST(FixtureFormat, QordbAdminShortOfMemoryEndsWithOneLine) {
    qortest::TempDir dir;
    const std::string file = dir / "twice.fixture";
    qortest::WriteFile(file,
                       "service SHOP\nuser ADMIN SECRET\ndatabase STORE\ntable ITEMS\n"
                       "field ID l\ntable ITEMS\n");
    std::vector<std::string> env = qortest::StartProbeEnv(dir / "probe");
    env.push_back("QOR_PROBE_NO_MEMORY_AFTER=St16invalid_argument");
    const std::string home = dir / "home";
    const qortest::ProgramResult r = qortest::RunProgram(qortest::BuildProgram("qordb-admin"),
                                                         {"--home", home, "build", file}, "", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qordb-admin: not enough memory\n");
    EXPECT_FALSE(std::filesystem::exists(home + "/localhost.srv/shop.qdb"));
}

// Without HOME (unset or empty), services are looked for under the account's
// home from the password database, where the registry is found too, never
// under the current folder: a check of a service that is not there names the
// file it looked for.
TEST(FixtureFormat, WithoutHomeServicesAreLookedForInTheAccountsHome) {
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const std::string service = "QORTEST_NOT_THERE";
    const std::string err = "qordbcli: no service \"" + service + "\": its file " +
                            account->pw_dir + "/.local/share/qordb/localhost.srv/" +
                            "qortest_not_there.qdb does not exist\nqordb-admin: check " + service +
                            ": failed with code 10039\n";
    qortest::TempDir cwd;
    for (const std::string home : {"-u HOME", "HOME="}) {
        const qortest::ProgramResult r = qortest::RunProgram(
            "/bin/sh", {"-c",
                        "cd \"$1\" && exec env -u QORDB_HOME -u XDG_DATA_HOME " + home +
                            " \"$0\" check \"$2\"",
                        qortest::BuildProgram("qordb-admin"), cwd.Path(), service});
        EXPECT_EQ(r.status, 1) << home;
        EXPECT_EQ(r.err, err) << home;
    }
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path()));
}

// A fixture file that cannot be read says why, in the system's words.
TEST(FixtureFormat, AFileThatCannotBeReadSaysWhy) {
    const std::string missing = testing::TempDir() + "no-such.fixture";
    struct Case {
        std::string path, error;
    } cases[] = {
        {missing, missing + ": cannot be read: No such file or directory"},
        {"/", "/: cannot be read: Is a directory"},
    };
    for (const Case& c : cases) {
        qordb::Fixture f;
        std::string error;
        EXPECT_FALSE(qordb::ParseFixtureFile(c.path, f, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace qordbtest

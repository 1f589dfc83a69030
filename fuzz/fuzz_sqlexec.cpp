// Fuzzes the SQL executor through the runner against a small service
// (tests/fixtures/sql/exec.fixture): each input is run as a script
// client-side, then sent server-side, on a fresh copy of the service in a
// QORDB_HOME and a registry of its own, both removed afterwards. Every
// statement kind is reachable (writes, SELECT, sequences, accounts, grants,
// databases, settings, scripts, packages). Checked: the runner lets no
// exception out client-side and only the library's server-side; every
// statement's status is its word followed by ":SUCCESS:0" or ":ERROR:" and a
// code, a failure's message holds the error's text; the results of each
// statement can be read in the progress callback.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

#include "FuzzTempDir.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "Platform/Registry.h"
#include "qordbcli/fixture/Fixture.h"
#include "qordbcli/qordbcli_admin.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

const char kService[] = "SQLEXEC";

// The target's folder: the service built once in master/, and each input's
// copy of it and registry in input/, made anew for the input.
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = fuzz::TempDir("fuzz-sqlexec");
    return folder;
}

void Inspect(void* value) {
    RecFileImport& runner = *static_cast<RecFileImport*>(value);
    if (runner.IsServerSide()) {
        runner.GetResultMessage();
        return;
    }
    const std::string& status = runner.GetStatus();
    const size_t at = status.rfind(':');
    Check(at != std::string::npos);
    const std::string tail = status.substr(0, at + 1);
    const bool success =
        status.size() >= 10 && status.compare(status.size() - 10, 10, ":SUCCESS:0") == 0;
    const bool failure = tail.size() >= 7 && tail.compare(tail.size() - 7, 7, ":ERROR:") == 0 &&
                         status.find_first_not_of("-0123456789", at + 1) == std::string::npos &&
                         status.size() > at + 1;
    Check(success || failure || status.rfind("PARSER:ERROR:", 0) == 0);
    const std::string message = runner.GetResultMessage();
    if (failure)
        Check(message.find("\r\n") != std::string::npos);
    runner.GetSelectList();
    RecStoreTab table = runner.GetResultTable();
    for (int32_t i = 0; i < table.GetRowCount() && i < 3; ++i)
        table.SetRowIndex(i);
    RecView& view = runner.GetResultView();
    if (!view.GetMasterName().empty())
        for (int i = 0; i < 3 && view.NextRow(); ++i) {
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path master = Folder() / "master";
    std::filesystem::create_directory(master);
    setenv("QORDB_HOME", master.c_str(), 1);
    qordb::Fixture fixture;
    std::string error;
    Check(qordb::ParseFixtureFile(QOR_FIXTURES "/sql/exec.fixture", fixture, error) &&
          qordb::BuildFixture(fixture, error));
    qordb_admin_reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path dir = Folder() / "input";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    std::filesystem::copy(Folder() / "master", dir / "home",
                          std::filesystem::copy_options::recursive);
    setenv("QORDB_HOME", (dir / "home").c_str(), 1);
    setenv("QOR_REGISTRY", (dir / "registry").c_str(), 1);
    qordb_admin_reset();
    {
        platform::RegKey key;
        Check(key.Create(std::string("software\\qodbclients\\") + kService) &&
              key.SetText("server", "localhost") && key.SetText("service", kService));
    }
    {
        QoConn conn;
        Check(conn.Connect(kService, "ADMIN", "SECRET") && conn.GetDbDescMap().LoadAll());
        RecFileImport runner;
        runner.SetProgressCallback(&runner, Inspect);
        runner.Attach(conn.GetDbDescMap(), false);
        runner.RunText(text);
        runner.Attach(conn.GetDbDescMap(), true);
        try {
            runner.RunText(text);
        } catch (const QorExceptBase&) {
        }
        conn.Disconnect();
    }
    // ALTER SESSION changes the program's locale: the next input starts in
    // the one a program starts in.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    qordb_admin_reset();
    std::filesystem::remove_all(dir);
    return 0;
}

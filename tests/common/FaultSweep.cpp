/*
 * Fails each library call of a program in turn and judges every run. A clean run on a fresh copy
 * of the service home and registry records, through a trace file, which export each call goes to.
 * Each later run takes its own copy, with QORDB_FAULT naming one call number and the code to
 * inject. It then checks the trace, the service content or units, the sanitizer output, whether
 * the failure was reported, and whether a clean rerun finishes the work. Runs go out to worker
 * threads; findings are appended under a mutex and sorted by call at the end. The content helpers
 * read the service's SQLite file read-only and render it as text for comparison.
 */
#include "FaultSweep.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "Platform/AsciiText.h"
#include "TempDir.h"

namespace qortest {
namespace {

// Only ASCII A to Z are changed; every other byte is kept.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Renders a column so that equal values give equal text. Doubles use 17 significant digits, enough
// to tell any two apart. Text and blob are prefixed t' and x', so the text "ab" and the blob "ab"
// differ.
void AppendValue(sqlite3_stmt* stmt, int column, std::string& out) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            out += "null";
            break;
        case SQLITE_INTEGER:
            out += std::to_string(sqlite3_column_int64(stmt, column));
            break;
        case SQLITE_FLOAT: {
            std::ostringstream s;
            s.precision(17);
            s << sqlite3_column_double(stmt, column);
            out += s.str();
            break;
        }
        default: {  // texts and blobs: their bytes in hexadecimal
            // For text too, the blob pointer with its byte count gives the exact bytes, without
            // relying on a terminator.
            const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
            int n = sqlite3_column_bytes(stmt, column);
            out += sqlite3_column_type(stmt, column) == SQLITE_TEXT ? "t'" : "x'";
            for (int i = 0; i < n; ++i)
                platform::AppendHexByte(out, p[i]);
            out += "'";
        }
    }
}

class Database {
  public:
    explicit Database(const std::string& file) {
        // The handle is closed after its message is copied, whether or not the open gave one.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            std::string message = sqlite3_errmsg(db_);
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + file + ": " + message);
        }
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Calls row(stmt) for each row of the query.
    template <class Row>
    void Each(const std::string& sql, Row&& row) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            row(stmt);
        // The statement is finalized before the error check, so a failing step does not leave it
        // open.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

  private:
    sqlite3* db_ = nullptr;
};

// Embedded quotes are doubled: a"b becomes "a""b".
std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The calls of a trace file: one export name per call, in call order, and
// the number of the call that failed (0 when none did).
struct Trace {
    std::vector<std::string> calls;
    int64_t failed = 0;
};

// Names are taken in line order; the leading number is only kept for the line marked fails.
Trace ReadTrace(const std::string& file) {
    Trace trace;
    std::istringstream in(ReadFile(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int64_t number = 0;
        std::string name, fails;
        words >> number >> name >> fails;
        trace.calls.push_back(name);
        if (fails == "fails")
            trace.failed = number;
    }
    return trace;
}

// The error report's line "Hibakód:\t<code>" (UTF-8), the code whole.
bool ReportNamesCode(const ProgramResult& r, int32_t code) {
    const std::string line =
        "Hibak\xc3\xb3"
        "d:\t" +
        std::to_string(code);
    // Each occurrence is checked, and only one not followed by another digit counts, so code 12
    // does not match a line reading 123.
    for (size_t at = r.out.find(line); at != std::string::npos; at = r.out.find(line, at + 1)) {
        size_t end = at + line.size();
        if (end == r.out.size() || r.out[end] < '0' || r.out[end] > '9')
            return true;
    }
    return false;
}

std::vector<std::string> WithEnv(std::vector<std::string> env, const std::string& entry) {
    env.push_back(entry);
    return env;
}

// The sanitizers' settings of the sweep's runs, after the tests' own (the
// program runner puts them first): an error aborts the run (SIGABRT), and
// leaks are listed unsymbolized without touching the exit status, for the
// sweep to judge (symbolizing the C library's own allocations for the
// suppressions took as long as the run).
std::vector<std::string> SanitizerEnv(std::vector<std::string> env) {
    env.push_back("ASAN_OPTIONS=abort_on_error=1");
    env.push_back("LSAN_OPTIONS=abort_on_error=1:exitcode=0:symbolize=0");
    return env;
}

// What the sanitizers reported of a run, "" when nothing: an error, or a leak
// with a frame in the build's own programs and libraries (below `build`;
// the C library keeps some allocations of its own for the process's life).
std::string SanitizerReport(const ProgramResult& r, const std::vector<std::string>& build) {
    // Any AddressSanitizer error or undefined-behaviour report counts, whatever its frames.
    if (r.err.find("ERROR: AddressSanitizer") != std::string::npos ||
        r.err.find("runtime error:") != std::string::npos)
        return "the sanitizer stopped the run";
    const std::string leak = "leak of ";
    for (size_t at = r.err.find(leak); at != std::string::npos; at = r.err.find(leak, at + 1)) {
        // A leak record runs from "leak of " to the next blank line, or to the end of the output.
        // It counts only if a frame in parentheses starts with one of the build's folders.
        const std::string record = r.err.substr(at, r.err.find("\n\n", at) - at);
        for (const std::string& dir : build)
            if (record.find("(" + dir) != std::string::npos)
                return "the run leaked memory";
    }
    return "";
}

// Every file below a folder (relative name -> bytes), for telling whether a
// run left the service's files exactly as it found them.
using Files = std::map<std::string, std::string>;

// Keys are relative paths, so the states of two copies in different folders compare equal.
Files ReadFiles(const std::string& dir) {
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), dir).string()] =
                ReadFile(entry.path().string());
    return files;
}

// A copy of the starting service for one run: the home and the registry.
class ServiceCopy {
  public:
    ServiceCopy(const std::string& home, const std::string& registry) : registry_(registry) {
        std::filesystem::copy(home, Home(), std::filesystem::copy_options::recursive);
        if (!registry.empty() && std::filesystem::exists(registry))
            std::filesystem::copy_file(registry, dir_ / "registry");
    }
    std::string Home() const { return dir_ / "home"; }
    std::vector<std::string> Env(std::vector<std::string> env) const {
        env.push_back("QORDB_HOME=" + Home());
        if (!registry_.empty())
            env.push_back("QOR_REGISTRY=" + (dir_ / "registry"));
        return env;
    }
    std::string Trace() const { return dir_ / "trace"; }
    // The home's files and the registry's bytes.
    Files State() const {
        Files files = ReadFiles(Home());
        if (!registry_.empty())
            files["\n registry"] = ReadFile(dir_ / "registry");
        return files;
    }

  private:
    TempDir dir_;
    std::string registry_;
};

}  // namespace

// Looser than ReportNamesCode: the digits may appear anywhere in the output, so code 5 also
// matches "15".
bool OutputHoldsCode(const ProgramResult& run, int32_t code) {
    return run.out.find(std::to_string(code)) != std::string::npos;
}

std::string ServiceContent(const std::string& home, const std::string& server,
                           const std::string& service) {
    // The database is <home>/<server>.srv/<service>.qdb, with both names lowered.
    Database db(home + "/" + Lower(server) + ".srv/" + Lower(service) + ".qdb");
    std::vector<std::string> tables;
    // Tables come in name order, then each table's rows, each row indented by a space with its
    // columns joined by '|'.
    db.Each("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name",
            [&](sqlite3_stmt* s) {
                tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            });
    std::string out;
    for (const std::string& table : tables) {
        out += table + "\n";
        db.Each("SELECT * FROM " + Quoted(table), [&](sqlite3_stmt* s) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                out += c ? "|" : " ";
                AppendValue(s, c, out);
            }
            out += "\n";
        });
    }
    return out;
}

std::vector<std::string> ServiceRows(const std::string& home, const std::string& server,
                                     const std::string& service, const std::string& sql) {
    Database db(home + "/" + Lower(server) + ".srv/" + Lower(service) + ".qdb");
    std::vector<std::string> rows;
    db.Each(sql, [&](sqlite3_stmt* s) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            if (c)
                row += "|";
            AppendValue(s, c, row);
        }
        rows.push_back(row);
    });
    return rows;
}

// Keeps the program's file name and swaps its folder.
std::string UnsanitizedProgram(const std::string& name) {
#ifdef QOR_SWEEP_PROGRAMS
    return QOR_SWEEP_PROGRAMS "/" + std::filesystem::path(name).filename().string();
#else
    return BuildProgram(std::filesystem::path(name).filename().string());
#endif
}

namespace {

// Calls work(i) for i in [0, count), `jobs` at a time.
void InParallel(int64_t count, int jobs, const std::function<void(int64_t)>& work) {
    // The shared counter hands each index to exactly one worker.
    std::atomic<int64_t> next{0};
    auto worker = [&] {
        for (int64_t i; (i = next++) < count;)
            work(i);
    };
    // Never more threads than items. jobs of 0 or less uses the hardware count, at least 1. With
    // count 0, no thread starts and worker returns at once.
    const int64_t threads = std::min<int64_t>(
        count, jobs > 0 ? jobs : std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (int64_t j = 1; j < threads; ++j)
        workers.emplace_back(worker);
    // The calling thread is one of the workers, so threads-1 are started.
    worker();
    for (std::thread& w : workers)
        w.join();
}

}  // namespace

SweepReport RunFaultSweep(const SweepProgram& program, const SweepService& service,
                          const SweepOptions& options) {
    const char* registryEnv = std::getenv("QOR_REGISTRY");
    // An empty registry means none is copied and QOR_REGISTRY is not set for the runs.
    const std::string registry = registryEnv ? registryEnv : "";
    const std::string unsanitized = UnsanitizedProgram(program.path);
    auto run = [&](const std::string& path, const ServiceCopy& copy, std::vector<std::string> env) {
        return RunProgram(path, program.args, program.input,
                          copy.Env(SanitizerEnv(std::move(env))));
    };
    // The build's folder (above the program's), as given and as resolved.
    const std::filesystem::path build =
        std::filesystem::absolute(program.path).parent_path().parent_path();
    // Both forms are kept because a leak frame may show either the given or the resolved path.
    const std::vector<std::string> buildDirs = {
        build.string() + "/", std::filesystem::weakly_canonical(build).string() + "/"};

    SweepReport report;
    std::string before, after;
    std::vector<std::string> unitsBefore, unitsAfter;
    std::vector<std::string> cleanCalls;
    Files start;
    // A clean run of a program: its result and its calls.
    auto cleanRun = [&](const std::string& path) {
        ServiceCopy copy(service.home, registry);
        start = copy.State();
        before = service.content(copy.Home());
        if (service.units)
            unitsBefore = service.units(copy.Home());
        ProgramResult r =
            run(path, copy, WithEnv(program.env, "QORDB_FAULT_TRACE=" + copy.Trace()));
        after = service.content(copy.Home());
        if (service.units)
            unitsAfter = service.units(copy.Home());
        return std::pair(r, ReadTrace(copy.Trace()).calls);
    };
    std::tie(report.clean, cleanCalls) = cleanRun(program.path);
    report.calls = static_cast<int64_t>(cleanCalls.size());
    // Without a successful clean run that made calls, there is no call to fail.
    if (report.clean.status != 0 || cleanCalls.empty()) {
        report.findings.push_back(
            {0, "", "the clean run failed or made no library call", report.clean});
        return report;
    }
    if (std::string what = SanitizerReport(report.clean, buildDirs); !what.empty())
        report.findings.push_back({0, "", what, report.clean});
    // The sweep fails calls in the unsanitized program. That stands for the sanitized one only if
    // both end with status 0 and give the same output, the same calls and the same final content.
    if (unsanitized != program.path) {
        const std::string sanitizedAfter = after;
        auto [plain, plainCalls] = cleanRun(unsanitized);
        if (plain.status != 0 || plain.out != report.clean.out || plainCalls != cleanCalls ||
            after != sanitizedAfter) {
            report.findings.push_back(
                {0, "", "the clean run without the sanitizers differs from the sanitized one",
                 plain});
            return report;
        }
    }
    // Whether a run left the service (or each of its units) before or after.
    auto whole = [&](const std::string& home, const std::string& content) {
        if (!service.units)
            return content == before || content == after;
        const std::vector<std::string> units = service.units(home);
        if (units.size() != unitsBefore.size())
            return false;
        for (size_t i = 0; i < units.size(); ++i)
            if (units[i] != unitsBefore[i] && units[i] != unitsAfter[i])
                return false;
        return true;
    };

    auto namesCode = options.namesCode ? options.namesCode : ReportNamesCode;
    auto reported = [&](const ProgramResult& r, const std::string& name) {
        if (namesCode(r, options.code))
            return true;
        // Besides the code, texts listed for this export name count as a report if any of them
        // appears in stdout.
        auto [from, to] = options.reportedAs.equal_range(name);
        for (auto it = from; it != to; ++it)
            if (r.out.find(it->second) != std::string::npos)
                return true;
        return false;
    };

    // One run of `path` with the call failing, and every check of its result;
    // gives back the way the run went (its status and the exports it called
    // after the failing one, each once, in order of first call).
    std::mutex lock;
    auto sweep = [&](int64_t call, const std::string& path, const std::string& label) {
        // Call numbers start at 1.
        const std::string& name = cleanCalls[call - 1];
        std::vector<SweepFinding> found;
        auto finding = [&](const std::string& what, const ProgramResult& r) {
            found.push_back({call, name, label + what, r});
        };
        ServiceCopy copy(service.home, registry);
        std::vector<std::string> env = WithEnv(program.env, "QORDB_FAULT_TRACE=" + copy.Trace());
        env.push_back("QORDB_FAULT=" + std::to_string(call) + ":" + std::to_string(options.code));
        ProgramResult r = run(path, copy, env);
        const Trace trace = ReadTrace(copy.Trace());
        // Files as they were: the content is the one before, and a clean
        // run on them is the clean run.
        const bool untouched = copy.State() == start;
        const std::string content = untouched ? before : service.content(copy.Home());
        const bool unchanged = content == before;
        if (std::string what = SanitizerReport(r, buildDirs); !what.empty())
            finding(what, r);
        // The run must mark this very call as failed, with the same export at that position. Only
        // the first failing check of this chain is recorded; a sanitizer finding is added besides.
        if (trace.failed != call || trace.calls[call - 1] != name) {
            finding("the run did not make the same calls as the clean run", r);
        } else if (!whole(copy.Home(), content)) {
            finding("the service was left half changed", r);
        } else if (std::string what =
                       service.check && service.units
                           ? service.check(r, service.units(copy.Home()), unitsBefore, unitsAfter)
                           : std::string();
                   !what.empty()) {
            finding(what, r);
        } else if (r.status != 0 && !reported(r, name)) {
            finding("the run failed without naming the injected code", r);
        } else if (r.status == 0 && unchanged && before != after) {
            finding("the run ended well but did nothing", r);
        } else if (r.status == 0 && r.out != report.clean.out && !reported(r, name)) {
            finding("the run ended well but printed other than the clean run", r);
        }
        // A run that failed or changed nothing but still touched files must not block recovery. A
        // clean rerun on the same copy has to reach the clean run's final content.
        if ((r.status != 0 || unchanged) && !untouched) {
            ProgramResult rerun = run(path, copy, program.env);
            if (rerun.status != 0 || service.content(copy.Home()) != after)
                finding("a clean run afterwards did not complete the work", rerun);
            else if (std::string what = SanitizerReport(rerun, buildDirs); !what.empty())
                finding("a clean run afterwards: " + what, rerun);
        }
        // Example: status 1, failing Open, then Read, Close, Read gives "1 Open: Read  Close ".
        // Each later export appears once.
        std::string way = std::to_string(r.status) + " " + name + ":";
        // Starts just after the failing call, clamped to the trace's length.
        for (size_t i = std::min<size_t>(call, trace.calls.size()); i < trace.calls.size(); ++i)
            if (way.find(" " + trace.calls[i] + " ") == std::string::npos)
                way += " " + trace.calls[i] + " ";
        // The lock covers only the append; the runs themselves go on in parallel.
        std::lock_guard<std::mutex> guard(lock);
        report.findings.insert(report.findings.end(), found.begin(), found.end());
        return way;
    };
    // Every call fails once in the program without the sanitizers; then, in
    // the sanitized program, the first call of each way a run went.
    std::vector<std::string> ways(static_cast<size_t>(report.calls));
    InParallel(report.calls, options.jobs,
               [&](int64_t i) { ways[static_cast<size_t>(i)] = sweep(i + 1, unsanitized, ""); });
    if (unsanitized != program.path) {
        std::map<std::string, int64_t> first;
        // Walking downwards leaves each way with its lowest call number. If calls 1 to 3 go A, B,
        // A, the calls 1 and 2 are rerun sanitized.
        for (int64_t i = report.calls; i-- > 0;)
            first[ways[static_cast<size_t>(i)]] = i + 1;
        std::vector<int64_t> calls;
        for (const auto& [way, call] : first)
            calls.push_back(call);
        // The map is ordered by way text, so the calls are put back into numeric order.
        std::sort(calls.begin(), calls.end());
        report.sanitizedCalls = static_cast<int64_t>(calls.size());
        InParallel(report.sanitizedCalls, options.jobs, [&](int64_t i) {
            sweep(calls[static_cast<size_t>(i)], program.path, "sanitized: ");
        });
    }
    // Stable, so findings of the same call keep their order. The unsanitized pass ends before the
    // sanitized one starts, so its findings come first.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const SweepFinding& a, const SweepFinding& b) { return a.call < b.call; });
    return report;
}

std::string Describe(const SweepReport& report) {
    // One header line with both counts, then each finding with its full stdout and stderr.
    std::string out = std::to_string(report.calls) + " library calls in the clean run, " +
                      std::to_string(report.sanitizedCalls) + " of them failed in sanitized runs\n";
    for (const SweepFinding& f : report.findings) {
        out += "call " + std::to_string(f.call) + " (" + f.exportName + "): " + f.what +
               "; exit status " + std::to_string(f.result.status) + "\n  stdout: " + f.result.out +
               "\n  stderr: " + f.result.err + "\n";
    }
    return out;
}

}  // namespace qortest

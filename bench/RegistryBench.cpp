// Opening a key of a registry file with many sections, beside the standard
// library reading the same file into a map of its sections.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <fstream>
#include <map>
#include <string>

#include "Platform/Registry.h"
#include "TempDir.h"

namespace {

// A registry of `sections` service keys below one parent, two values each.
class RegistryFile {
  public:
    explicit RegistryFile(int64_t sections) : file_(dir_ / "registry") {
        std::ofstream out(file_);
        for (int64_t i = 0; i < sections; ++i) {
            out << "[software\\qodbclients\\SERVICE" << i << "]\nservice=text:SERVICE" << i
                << "\nserver=text:localhost\n";
        }
        setenv("QOR_REGISTRY", file_.c_str(), 1);
    }
    const std::string& Path() const { return file_; }

  private:
    qortest::TempDir dir_;
    std::string file_;
};

// One key, the last one of the file.
void BM_RegistryOpenKey(benchmark::State& state) {
    RegistryFile file(state.range(0));
    const std::string key = "software\\qodbclients\\SERVICE" + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        platform::RegKey k;
        if (!k.Open(key))
            state.SkipWithError("key not found");
    }
}

// The parent of every key: its subkeys listed.
void BM_RegistryOpenParent(benchmark::State& state) {
    RegistryFile file(state.range(0));
    for (auto _ : state) {
        platform::RegKey k;
        std::string name;
        if (!k.Open("software\\qodbclients") || !k.EnumSubKey(0, name))
            state.SkipWithError("no subkeys");
    }
}

// The baseline: the file's lines read into a map of sections and their values.
void BM_RegistryOpen_StdMap(benchmark::State& state) {
    RegistryFile file(state.range(0));
    for (auto _ : state) {
        std::ifstream in(file.Path());
        std::map<std::string, std::map<std::string, std::string>> sections;
        std::map<std::string, std::string>* current = nullptr;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[') {
                current = &sections[line.substr(1, line.size() - 2)];
            } else if (current) {
                size_t eq = line.find('=');
                (*current)[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        benchmark::DoNotOptimize(sections);
    }
}

}  // namespace

BENCHMARK(BM_RegistryOpenKey)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryOpenParent)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryOpen_StdMap)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

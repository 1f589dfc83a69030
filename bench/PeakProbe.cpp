// Loaded into a program with LD_PRELOAD by the benchmarks: when the program
// exits, it adds a line with the program's peak resident memory (VmHWM, in
// kB) to the file that QOR_PEAK_FILE names. The peak of a process started by
// exec counts only the program's own memory, not that of the process that
// started it; a tool the program runs under (QOR_BENCH_WRAP) adds a line of
// its own, so the file is read for its largest line (PeakMB).
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((destructor)) void ReportPeak() {
    const char* target = std::getenv("QOR_PEAK_FILE");
    if (!target) {
        return;
    }
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return;
    }
    char line[256];
    long peak = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            peak = std::strtol(line + 6, nullptr, 10);
        }
    }
    std::fclose(status);
    if (FILE* out = std::fopen(target, "a")) {
        std::fprintf(out, "%ld\n", peak);
        std::fclose(out);
    }
}

}  // namespace

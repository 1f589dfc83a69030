// Loaded into a program with LD_PRELOAD by the benchmarks: when the program
// exits, it writes the program's peak resident memory (VmHWM, in kB) into the
// file that QOR_PEAK_FILE names. The peak of a process started by exec counts
// only the program's own memory, not that of the process that started it.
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
    if (FILE* out = std::fopen(target, "w")) {
        std::fprintf(out, "%ld\n", peak);
        std::fclose(out);
    }
}

}  // namespace

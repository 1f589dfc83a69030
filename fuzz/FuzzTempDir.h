// A fuzz target's own folder in the temporary folder, removed with all it
// holds when the target ends by returning from main or calling exit (as
// libFuzzer does after its runs); a crash leaves it for the report.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/FileSys.h"

namespace fuzz {

// The folders made, removed in the order they were made.
inline std::vector<std::string>& MadeTempDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

// A new folder named `prefix` and six characters of mkdtemp; aborts when it
// cannot be made.
inline std::string TempDir(const std::string& prefix) {
    std::string dir = platform::TempDir() + prefix + "-XXXXXX";
    if (!mkdtemp(dir.data()))
        std::abort();
    if (MadeTempDirs().empty()) {
        std::atexit([] {
            for (const std::string& made : MadeTempDirs()) {
                std::error_code ignored;
                std::filesystem::remove_all(made, ignored);
            }
        });
    }
    MadeTempDirs().push_back(dir);
    return dir;
}

}  // namespace fuzz

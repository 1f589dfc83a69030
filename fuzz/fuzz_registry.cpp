// Fuzzes the registry file's reader: the input is the file. Keys are opened
// and listed as the programs do; when the file reads, a value written through
// it must read back, so every file the registry writes parses again.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzTempDir.h"
#include "Platform/Registry.h"

namespace {

std::string file;

// Opens a key and its subkeys down to `depth` levels.
void Walk(const std::string& path, int depth) {
    platform::RegKey key;
    if (!key.Open(path) || depth == 0)
        return;
    uint32_t type = 0;
    std::string data;
    key.Query("service", type, data);
    std::string name;
    for (size_t i = 0; i < 8 && key.EnumSubKey(i, name); ++i) {
        if (name.empty() || name.find('\\') != std::string::npos)
            std::abort();
        Walk(path + "\\" + name, depth - 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string dir = fuzz::TempDir("fuzz-registry");
    file = dir + "/registry";
    setenv("QOR_REGISTRY", file.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Walk("software", 3);
    Walk("SOFTWARE\\qodbclients", 2);
    platform::RegKey written;
    if (written.Create("software\\fuzz") && written.SetText("value", "text\r\n%=")) {
        platform::RegKey read;
        uint32_t type = 0;
        std::string value;
        if (!read.Open("software\\fuzz") || !read.Query("value", type, value) ||
            value != std::string("text\r\n%=", 9))
            std::abort();
    }
    return 0;
}

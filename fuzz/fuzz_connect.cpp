// Fuzzes Tomrek's connect-string parser ("user/password@service"). Invariants:
// the answer is 0 or the code of a missing part; on 0 each part is there and
// holds none of the delimiters that end it.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Utils/Tomrek/Tomrek.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser says what is missing on standard output.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string service, user, password;
    int rc = ParseConnectString(text, service, user, password);
    if (rc != 0 && rc != 17)
        std::abort();
    if (rc == 0 &&
        (user.empty() || password.empty() || service.empty() ||
         user.find('/') != std::string::npos || password.find('@') != std::string::npos ||
         service.find(' ') != std::string::npos))
        std::abort();
    return 0;
}

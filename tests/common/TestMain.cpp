// The main of every test program. It also carries the sanitizers' defaults
// (SanitizerOptions.h), so a test run straight from ctest or a shell behaves
// as under `make test`.
#include <gtest/gtest.h>

#include "SanitizerOptions.h"

extern "C" {
const char* __asan_default_options() {
    return QOR_TEST_ASAN_OPTIONS;
}
const char* __lsan_default_options() {
    return QOR_TEST_LSAN_OPTIONS;
}
const char* __ubsan_default_options() {
    return QOR_TEST_UBSAN_OPTIONS;
}
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The main of every test program. It also carries the LeakSanitizer defaults,
// so a test run straight from ctest or a shell behaves as under `make test`.
#include <gtest/gtest.h>

extern "C" {
// A leak gets an exit code of its own, never mistaken for a program's code.
const char* __lsan_default_options() {
    return "exitcode=23";
}
// glibc keeps the locale search path it builds from LOCPATH for the life of the process.
const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\nleak:_nl_make_l10nflist\nleak:_nl_find_locale\n";
}
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

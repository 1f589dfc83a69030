// The sanitizers' settings of the test programs and of every program they
// start, kept here once: a leak gets an exit code of its own (23), never
// mistaken for a program's code, and the C library's own allocations that
// live as long as the process are suppressed (tools/lsan.supp), with no note
// of them on standard error, which tests compare. Settings in
// the environment come after these and so take precedence. The leak check
// leaves the thread-local blocks of loaded libraries alone: its guess at
// where such a block begins reads arbitrary memory in some heap layouts and
// crashes the check (the blocks' contents go with the thread's own exit).
// (Literals: the sanitizers read them before the program's relocations are
// done.)
#pragma once

#define QOR_TEST_ASAN_OPTIONS "detect_leaks=1:abort_on_error=0:exitcode=23:intercept_tls_get_addr=0"
#define QOR_TEST_LSAN_OPTIONS \
    "exitcode=23:print_suppressions=0:suppressions=" QOR_SOURCE_DIR "/tools/lsan.supp"
#define QOR_TEST_UBSAN_OPTIONS "print_stacktrace=1:halt_on_error=1"

// window_on_server.cpp: linked into every window test program that runs once more on the server.
// Run there (KAVOR_TEST_ENGINE=postgres) without a test server, the program has nothing to test:
// it ends before its first test as skipped (exit code 77), as the logic tests' main skips each
// test.
#include "test_database.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[maybe_unused]] const bool g_serverChecked = [] {
    const std::string why = kavor::test::Unavailable(kavor::test::DefaultEngine());
    if (why.empty())
        return true;
    std::printf("SKIP: %s\n", why.c_str());
    std::fflush(stdout);
    std::_Exit(77); // before any window or database exists: nothing to tear down
}();

} // namespace

#pragma once

#include <QString>

namespace orivox::test {

// True inside scripts/with-test-env (private display, audio server and keyring).
[[nodiscard]] bool inTestEnvironment();

// For integration tests: outside the test environment they skip with this reason; inside
// it they always run, so a broken environment fails rather than skips.
#define ORIVOX_REQUIRE_TEST_ENVIRONMENT()                                                          \
    do {                                                                                           \
        if (!::orivox::test::inTestEnvironment())                                                  \
            QSKIP("needs scripts/with-test-env (private display, audio and keyring)");             \
    } while (false)

// A scratch folder for this test process, removed at exit.
[[nodiscard]] QString scratchDirectory();

} // namespace orivox::test

#pragma once

#include <QString>

namespace orivox::test {

// True inside scripts/with-test-env (private display, audio server and keyring).
[[nodiscard]] bool inTestEnvironment();

// Installs the translation the environment asks for (ORIVOX_PSEUDO_TRANSLATION), as Orivox
// does at start, so that views built by a test show what the program would.
void installTranslation();

// For integration tests: outside the test environment they skip with this reason; inside
// it they always run, so a broken environment fails rather than skips.
#define ORIVOX_REQUIRE_TEST_ENVIRONMENT()                                                          \
    do {                                                                                           \
        if (!::orivox::test::inTestEnvironment())                                                  \
            QSKIP("needs scripts/with-test-env (private display, audio and keyring)");             \
        ::orivox::test::installTranslation();                                                      \
    } while (false)

// A scratch folder for this test process, removed at exit.
[[nodiscard]] QString scratchDirectory();

} // namespace orivox::test

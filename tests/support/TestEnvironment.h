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

// For a test that plays a D-Bus service other clients must not see: call first in main().
// It starts this program again under dbus-run-session, on a bus configured as the test
// desktop's (scripts/test-session-bus.conf: nothing of the machine's can be activated) whose
// service folder, $ORIVOX_TEST_BUS_SERVICES, is this run's own; it returns only in that
// second run (ORIVOX_PRIVATE_BUS is then set). Works inside and outside the test desktop.
void restartOnPrivateBus(int argc, char** argv);

} // namespace orivox::test

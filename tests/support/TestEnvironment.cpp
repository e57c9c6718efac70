#include "TestEnvironment.h"

#include <QTemporaryDir>

namespace orivox::test {

bool inTestEnvironment() {
    return qEnvironmentVariableIsSet("ORIVOX_TEST_ENV");
}

QString scratchDirectory() {
    static QTemporaryDir dir;
    return dir.path();
}

} // namespace orivox::test

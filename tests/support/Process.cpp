#include "Process.h"

#include <QProcess>
#include <QTest>

namespace orivox::test {

namespace {

ProcessResult finished(QProcess& process) {
    ProcessResult result;
    if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

ProcessResult abandoned(QProcess& process) {
    process.kill();
    process.waitForFinished();
    return {};
}

} // namespace

ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const QByteArray& input, int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        return abandoned(process);
    }
    return finished(process);
}

ProcessResult runProcessWithEventLoop(const QString& program, const QStringList& arguments,
                                      int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        return {};
    }
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        return abandoned(process);
    }
    return finished(process);
}

} // namespace orivox::test

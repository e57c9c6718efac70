/*
 * Runs external commands for the tests and turns their ending into a ProcessResult. Both public
 * functions pass a single-run function to tolerateGoneWindows, which decides from the result
 * whether to run it again. They differ only in how they wait: one blocks the thread, the other
 * keeps its events going.
 */
#include "Process.h"

#include "GoneWindows.h"

#include <QProcess>
#include <QTest>

namespace orivox::test {

namespace {

ProcessResult finished(QProcess& process) {
    ProcessResult result;
    // After a crash exitCode keeps its -1, so ok() is false even though output is still collected.
    if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

// Whatever the command printed is dropped. With no error text in the result, tolerateGoneWindows
// does not repeat a command that ran out of time.
ProcessResult abandoned(QProcess& process) {
    process.kill();
    process.waitForFinished();
    return {};
}

ProcessResult runOnce(const QString& program, const QStringList& arguments, const QByteArray& input,
                      int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        return {};
    }
    process.write(input);
    // Ends the command's standard input; one that reads to the end would otherwise wait until the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        return abandoned(process);
    }
    return finished(process);
}

ProcessResult runOnceWithEventLoop(const QString& program, const QStringList& arguments,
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

// A window query that ended on another client's window going away is asked again.
template <typename Run>
ProcessResult tolerateGoneWindows(const QString& program, const QStringList& arguments, Run run) {
    ProcessResult result = run();
    // The run above counts as the first, so a goneWindowAttempts of 10 means ten runs at most.
    for (int attempt = 1; attempt < goneWindowAttempts && !result.ok() &&
                          isWindowQuery(program, arguments) && endedOnGoneWindow(result.errors);
         ++attempt) {
        result = run();
    }
    return result;
}

} // namespace

ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const QByteArray& input, int timeoutMs) {
    return tolerateGoneWindows(program, arguments,
                               [&] { return runOnce(program, arguments, input, timeoutMs); });
}

ProcessResult runProcessWithEventLoop(const QString& program, const QStringList& arguments,
                                      int timeoutMs) {
    return tolerateGoneWindows(program, arguments,
                               [&] { return runOnceWithEventLoop(program, arguments, timeoutMs); });
}

} // namespace orivox::test

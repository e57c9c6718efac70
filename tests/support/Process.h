#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orivox::test {

struct ProcessResult {
    // -1 when the command could not start, crashed or ran out of time.
    int exitCode = -1;
    QByteArray output; // standard output
    QByteArray errors; // standard error

    [[nodiscard]] bool ok() const { return exitCode == 0; }
    [[nodiscard]] QString text() const { return QString::fromLocal8Bit(output); }
};

// Runs a command to its end, feeding it `input` on standard input. Blocks this thread.
[[nodiscard]] ProcessResult runProcess(const QString& program, const QStringList& arguments,
                                       const QByteArray& input = {}, int timeoutMs = 20000);

// The same, but keeps this thread's event loop going meanwhile: needed when the command
// talks to our own X clients or asks for our clipboard.
[[nodiscard]] ProcessResult runProcessWithEventLoop(const QString& program,
                                                    const QStringList& arguments,
                                                    int timeoutMs = 10000);

} // namespace orivox::test

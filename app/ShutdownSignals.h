#pragma once

#include <QObject>

class QSocketNotifier;

namespace orivox {

// Turns SIGTERM and SIGINT into an orderly QCoreApplication::quit(): the handler only
// writes a byte into a pipe, which the event loop reads.
class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;

private:
    QSocketNotifier* m_notifier = nullptr;
};

// While it lives, an exit() called from inside a library ends the process at once, without
// running static destructors. Qt's X11 backend and Xlib end the process that way when the
// display goes away, from inside the event loop, while the audio, network and send threads
// still work: tearing down global state under them could crash on the way out. The kernel
// releases what matters (the microphone stream, the sockets, the instance lock) either way.
// Create it just before the event loop starts, after every other start-up step.
class AbruptExitGuard {
public:
    AbruptExitGuard();
    ~AbruptExitGuard();
    AbruptExitGuard(const AbruptExitGuard&) = delete;
    AbruptExitGuard& operator=(const AbruptExitGuard&) = delete;
};

} // namespace orivox

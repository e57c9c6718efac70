#pragma once

#include <QObject>

class QSocketNotifier;

namespace orivox {

// What the process does with the signals that would otherwise end it without cleanup:
//   - SIGTERM (kill, logout), SIGINT (Ctrl+C), SIGHUP (the terminal it was started from
//     closed) and SIGQUIT (Ctrl+\) all ask it to end, so each ends it the orderly way,
//     QCoreApplication::quit(): the microphone stream is closed, the instance lock freed;
//   - SIGUSR1 and SIGUSR2 mean nothing to Orivox, so a stray one (a broad pkill, a tool
//     that uses them to mean "reload") is ignored rather than taken as a quit request;
//   - SIGPIPE is ignored: writing to a log reader that went away must not end it.
// The handler only writes the signal's number into a socket pair that the event loop
// reads. The handlers stay for the rest of the process, past this object: a session that
// ends sends more than one signal, and a later one must not cut the teardown short.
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

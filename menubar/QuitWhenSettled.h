#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace orivox {

class AppState;

// Ends the application when the user asks for it from the tray, without losing a dictation
// that is already on its way into an application:
//   - while listening (or reviewing, or at rest) nothing has been pasted or is about to be:
//     a dictation that listens is cancelled, which stops the microphone, and the
//     application quits at once;
//   - while processing (the final transcript is on its way) it waits for the outcome;
//   - after a paste (success) it waits until the phase is back at rest: the receiving
//     application fetches the text from the clipboard after the paste keystroke, and on X11
//     the clipboard's content goes with the process that owns it.
// Whatever happens, it quits after `longestWaitMs`. Quitting is `quit`, by default
// QCoreApplication::quit(): the same orderly end as a SIGTERM. Main thread only.
class QuitWhenSettled : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultLongestWaitMs = 5000;

    explicit QuitWhenSettled(AppState& state, std::function<void()> quit = {},
                             int longestWaitMs = defaultLongestWaitMs, QObject* parent = nullptr);

    // Asks to quit; a second request while one waits changes nothing.
    void request();
    [[nodiscard]] bool isWaiting() const { return m_requested && !m_done; }

private:
    void settle();
    void finish();

    AppState& m_state;
    std::function<void()> m_quit;
    QTimer m_deadline;
    QMetaObject::Connection m_phaseWatch;
    bool m_requested = false;
    bool m_done = false;
};

} // namespace orivox

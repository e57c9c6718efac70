#pragma once

#include <QObject>
#include <QString>

namespace orivox {

class AppState;

// Observation hook for the end-to-end tests, which drive the real binary from outside
// and have no window to look at yet. Enabled only when ORIVOX_TRACE_STATE is set: then
// every change of phase or status prints one line on stderr, e.g.
//   phase=listening status=Listening
// plus "event=ready" once the key monitor runs, "event=reopen" when a second launch
// asked this instance to come forward, and "event=main-window-opened" /
// "event=main-window-closed" as the main window opens (or is raised) and closes. Status messages
// never contain the key.
class StateTrace : public QObject {
    Q_OBJECT

public:
    [[nodiscard]] static bool enabled();

    explicit StateTrace(AppState& state, QObject* parent = nullptr);

    static void event(const char* name);

private:
    void schedule();
    void print();

    AppState& m_state;
    QString m_last;
    bool m_pending = false;
};

} // namespace orivox

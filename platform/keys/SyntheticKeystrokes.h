#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QtGlobal>

namespace orivox::platform::keys {

// The key transitions Orivox is posting itself, so the global key sources can drop them
// when the window system echoes them back (XTest events show up in XInput2 raw events
// like any other). Main thread only. An expected transition that never comes back
// expires quickly, so it cannot hide a real key for long.
class SyntheticKeystrokes {
public:
    static SyntheticKeystrokes& shared();

    void expect(quint16 evdevCode, bool press);

    // True (and forgotten) when this transition was expected.
    [[nodiscard]] bool consume(quint16 evdevCode, bool press);

    static constexpr qint64 lifetimeMs = 500;

private:
    struct Expected {
        quint16 evdevCode = 0;
        bool press = false;
        qint64 atMs = 0;
    };
    void dropExpired();

    QList<Expected> m_expected;
    QElapsedTimer m_clock;
};

} // namespace orivox::platform::keys

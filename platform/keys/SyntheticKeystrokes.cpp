/*
 * Keeps a short list of key transitions announced through expect(), which consume() checks real
 * input against and strikes off one by one.
 */
#include "platform/keys/SyntheticKeystrokes.h"

namespace orivox::platform::keys {

SyntheticKeystrokes& SyntheticKeystrokes::shared() {
    static SyntheticKeystrokes instance;
    return instance;
}

void SyntheticKeystrokes::expect(quint16 evdevCode, bool press) {
    // consume() needs no such check: its list is empty until expect() has started the clock.
    if (!m_clock.isValid()) {
        m_clock.start();
    }
    dropExpired();
    m_expected.append({evdevCode, press, m_clock.elapsed()});
}

bool SyntheticKeystrokes::consume(quint16 evdevCode, bool press) {
    if (m_expected.isEmpty()) {
        return false;
    }
    dropExpired();
    for (qsizetype i = 0; i < m_expected.size(); ++i) {
        // Removes one entry per call, so a transition expected twice is matched twice.
        if (m_expected[i].evdevCode == evdevCode && m_expected[i].press == press) {
            m_expected.removeAt(i);
            return true;
        }
    }
    return false;
}

void SyntheticKeystrokes::dropExpired() {
    const qint64 now = m_clock.elapsed();
    // An entry aged exactly 500 ms still counts; at 501 it goes.
    m_expected.removeIf([&](const Expected& e) { return now - e.atMs > lifetimeMs; });
}

} // namespace orivox::platform::keys

/*
 * Holds a quit back until the dictation phase allows it. request() starts a watch on phase changes
 * and a single-shot deadline, then settle() judges the phase at once and again at each change.
 * Both settle() and the deadline end in finish(), which calls the quit function a single time.
 */
#include "QuitWhenSettled.h"

#include "MenuBarLog.h"
#include "core/AppState.h"

#include <QCoreApplication>

namespace orivox {

QuitWhenSettled::QuitWhenSettled(AppState& state, std::function<void()> quit, int longestWaitMs,
                                 QObject* parent)
    : QObject(parent), m_state(state),
      m_quit(quit ? std::move(quit) : std::function<void()>(&QCoreApplication::quit)) {
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(longestWaitMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        qCWarning(lcTray) << "the dictation did not settle in time; quitting anyway";
        finish();
    });
}

void QuitWhenSettled::request() {
    if (m_requested) {
        return;
    }
    m_requested = true;
    qCDebug(lcTray) << "quit requested";
    m_phaseWatch = connect(&m_state, &AppState::phaseChanged, this, &QuitWhenSettled::settle);
    m_deadline.start();
    // Judged now as well: at rest no phase change need follow, and the quit would sit until the
    // deadline.
    settle();
}

void QuitWhenSettled::settle() {
    using Kind = DictationPhase::Kind;
    switch (m_state.phase().kind()) {
    case Kind::processing:
    case Kind::success: qCDebug(lcTray) << "quitting once the dictation has settled"; return;
    case Kind::listening:
        // Cancelling announces the failure phase, which lands here again and quits.
        m_state.cancelDictation();
        // Still listening means the cancel changed nothing, so there is no phase change to wait
        // for.
        if (m_state.phase().is(Kind::listening)) {
            finish();
        }
        return;
    case Kind::idle:
    case Kind::reviewing:
    case Kind::failure: finish(); return;
    }
}

void QuitWhenSettled::finish() {
    if (m_done) {
        return;
    }
    // Set before m_quit() runs, so a nested call returns early.
    m_done = true;
    disconnect(m_phaseWatch);
    m_deadline.stop();
    m_quit();
}

} // namespace orivox

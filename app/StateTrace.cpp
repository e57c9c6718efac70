#include "StateTrace.h"

#include "core/AppState.h"

#include <QMetaEnum>

#include <cstdio>

namespace orivox {

bool StateTrace::enabled() { return qEnvironmentVariableIsSet("ORIVOX_TRACE_STATE"); }

StateTrace::StateTrace(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::phaseChanged, this, &StateTrace::schedule);
    connect(&state, &AppState::statusMessageChanged, this, &StateTrace::schedule);
    print();
}

void StateTrace::event(const char* name) {
    if (enabled()) {
        std::fprintf(stderr, "event=%s\n", name);
        std::fflush(stderr);
    }
}

// The controller sets status and phase one after the other; printing once the current
// event is handled shows the pair as the user would see it, not a half-made one.
void StateTrace::schedule() {
    if (!m_pending) {
        m_pending = true;
        QMetaObject::invokeMethod(this, &StateTrace::print, Qt::QueuedConnection);
    }
}

void StateTrace::print() {
    m_pending = false;
    const char* kind =
        QMetaEnum::fromType<DictationPhase::Kind>().valueToKey(int(m_state.phase().kind()));
    const QString line = QStringLiteral("phase=%1 status=%2")
                             .arg(QLatin1String(kind), m_state.statusMessage());
    if (line != m_last) {
        m_last = line;
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
    }
}

} // namespace orivox

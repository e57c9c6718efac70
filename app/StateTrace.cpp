#include "StateTrace.h"

#include "core/AppState.h"

#include <cstdio>

namespace orivox {

namespace {
// The names the trace has always printed; tests and scripts read them, so they stay fixed
// whatever the enum's keys are called.
const char* phaseName(DictationPhase::Kind kind) {
    switch (kind) {
    case DictationPhase::Kind::idle: return "idle";
    case DictationPhase::Kind::listening: return "listening";
    case DictationPhase::Kind::processing: return "processing";
    case DictationPhase::Kind::reviewing: return "reviewing";
    case DictationPhase::Kind::success: return "success";
    case DictationPhase::Kind::failure: return "failure";
    }
    return "idle";
}
} // namespace

bool StateTrace::enabled() {
    return qEnvironmentVariableIsSet("ORIVOX_TRACE_STATE");
}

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
    const char* kind = phaseName(m_state.phase().kind());
    const QString line =
        QStringLiteral("phase=%1 status=%2").arg(QLatin1String(kind), m_state.statusMessage());
    if (line != m_last) {
        m_last = line;
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
    }
}

} // namespace orivox

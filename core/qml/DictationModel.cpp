#include "DictationModel.h"

#include "AppStateSingleton.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace orivox {

using Kind = DictationPhase::Kind;
static_assert(int(PhaseKind::Idle) == int(Kind::idle));
static_assert(int(PhaseKind::Listening) == int(Kind::listening));
static_assert(int(PhaseKind::Processing) == int(Kind::processing));
static_assert(int(PhaseKind::Reviewing) == int(Kind::reviewing));
static_assert(int(PhaseKind::Success) == int(Kind::success));
static_assert(int(PhaseKind::Failure) == int(Kind::failure));
static_assert(int(ActivationModeKey::TapToToggle) == int(ActivationMode::tapToToggle));
static_assert(int(ActivationModeKey::HoldToSpeak) == int(ActivationMode::holdToSpeak));

DictationModel::DictationModel(AppState& state, QObject* parent)
    : QObject(parent), m_state(state), m_frame(state.waveform().frame()) {
    connect(&state, &AppState::phaseChanged, this, &DictationModel::phaseChanged);
    connect(&state, &AppState::activationModeChanged, this, &DictationModel::activationModeChanged);
    connect(&state, &AppState::shortcutChanged, this, &DictationModel::shortcutChanged);
}

DictationModel* DictationModel::create(QQmlEngine*, QJSEngine*) {
    AppState* state = AppStateSingleton::instance();
    if (!state) {
        qWarning("Orivox.Core: DictationModel used in QML before the application set AppState");
        return nullptr;
    }
    // Owned by the engine, which deletes it with itself.
    return new DictationModel(*state);
}

int DictationModel::phaseKind() const {
    return int(m_state.phase().kind());
}

QString DictationModel::failureMessage() const {
    return m_state.phase().message();
}

QString DictationModel::goal() const {
    return m_state.phase().intentCheck().goal();
}

QStringList DictationModel::requirements() const {
    return m_state.phase().intentCheck().requirements();
}

QString DictationModel::potentialGap() const {
    return m_state.phase().intentCheck().potentialGap().value_or(QString());
}

int DictationModel::activationMode() const {
    return int(m_state.activationMode());
}

QString DictationModel::shortcutName() const {
    return m_state.shortcut().displayName();
}

void DictationModel::sampleWaveform() {
    const WaveformFrame& frame = m_state.waveform().frame();
    if (!(frame == m_frame)) {
        m_frame = frame;
        Q_EMIT waveformChanged();
    }
}

} // namespace orivox

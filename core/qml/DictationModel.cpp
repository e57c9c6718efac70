/*
 * Presents AppState to QML as simple properties. Phase, mode and shortcut are read from AppState
 * on each call and its signals are passed on, while the waveform values come from a copy that
 * changes only in sampleWaveform().
 */
#include "DictationModel.h"

#include "AppStateSingleton.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace orivox {

// The model keeps a reference, so the state must outlive it. Starting from the current frame means
// the first sample signals only if the waveform has moved since.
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

PhaseKind::Kind DictationModel::phaseKind() const {
    return phaseKey(m_state.phase().kind());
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

ActivationModeKey::Mode DictationModel::activationMode() const {
    return modeKey(m_state.activationMode());
}

void DictationModel::setActivationMode(ActivationModeKey::Mode mode) {
    // Emits nothing itself: QML hears of the change through AppState's signal, connected in the
    // constructor. The orivox:: prefix is needed because the getter of the same name hides the
    // converting function.
    m_state.setActivationMode(orivox::activationMode(mode));
}

QString DictationModel::shortcutName() const {
    return m_state.shortcut().displayName();
}

void DictationModel::sampleWaveform() {
    const WaveformFrame& frame = m_state.waveform().frame();
    if (!(frame == m_frame)) {
        // Stored before the signal, so bindings that run during it read the new values.
        m_frame = frame;
        Q_EMIT waveformChanged();
    }
}

} // namespace orivox

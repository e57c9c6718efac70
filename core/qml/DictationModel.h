#pragma once

#include "DictationKeys.h"
#include "core/AppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orivox {

// `DictationModel` in QML: the parts of AppState that QML cannot read as they are — the
// phase's kind and payloads, the mode, the shortcut's name — as plain notifying properties,
// and the waveform frame. The waveform changes with every microphone packet; QML sees it
// only when it calls sampleWaveform(), which the overlay does once per rendered frame while
// it shows, so nothing in QML runs per packet or while the overlay is hidden.
class DictationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(orivox::PhaseKind::Kind phaseKind READ phaseKind NOTIFY phaseChanged FINAL)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY phaseChanged FINAL)
    Q_PROPERTY(QString goal READ goal NOTIFY phaseChanged FINAL)
    Q_PROPERTY(QList<QString> requirements READ requirements NOTIFY phaseChanged FINAL)
    // Empty when the check found nothing missing.
    Q_PROPERTY(QString potentialGap READ potentialGap NOTIFY phaseChanged FINAL)
    // Written by the settings' mode cards; AppState stores it at once.
    Q_PROPERTY(orivox::ActivationModeKey::Mode activationMode READ activationMode WRITE
                   setActivationMode NOTIFY activationModeChanged FINAL)
    Q_PROPERTY(QString shortcutName READ shortcutName NOTIFY shortcutChanged FINAL)
    Q_PROPERTY(double level READ level NOTIFY waveformChanged FINAL)
    Q_PROPERTY(double calmLevel READ calmLevel NOTIFY waveformChanged FINAL)
    Q_PROPERTY(double voiceActivity READ voiceActivity NOTIFY waveformChanged FINAL)
    Q_PROPERTY(double speechPulse READ speechPulse NOTIFY waveformChanged FINAL)
    Q_PROPERTY(double motionPhase READ motionPhase NOTIFY waveformChanged FINAL)

public:
    explicit DictationModel(AppState& state, QObject* parent = nullptr);

    // Over the instance AppStateSingleton holds; null when there is none.
    static DictationModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    [[nodiscard]] PhaseKind::Kind phaseKind() const;
    [[nodiscard]] QString failureMessage() const;
    [[nodiscard]] QString goal() const;
    [[nodiscard]] QStringList requirements() const;
    [[nodiscard]] QString potentialGap() const;
    [[nodiscard]] ActivationModeKey::Mode activationMode() const;
    void setActivationMode(ActivationModeKey::Mode mode);
    [[nodiscard]] QString shortcutName() const;

    [[nodiscard]] double level() const { return m_frame.level; }
    [[nodiscard]] double calmLevel() const { return m_frame.calmLevel; }
    [[nodiscard]] double voiceActivity() const { return m_frame.voiceActivity; }
    [[nodiscard]] double speechPulse() const { return m_frame.speechPulse; }
    [[nodiscard]] double motionPhase() const { return m_frame.motionPhase; }

    // Takes the waveform's current frame; waveformChanged only when it differs from the last.
    Q_INVOKABLE void sampleWaveform();

Q_SIGNALS:
    void phaseChanged();
    void activationModeChanged();
    void shortcutChanged();
    void waveformChanged();

private:
    AppState& m_state;
    WaveformFrame m_frame;
};

} // namespace orivox

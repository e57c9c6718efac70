#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orivox {

class AppState;

// `StoredShortcut` in QML: whether the shortcut in the settings is one the recorder would
// refuse (ShortcutRecorder::storedRefusal), which Orivox then does not use, and the words
// that say it must be changed. Follows AppState's shortcut and activation mode.
class StoredShortcut : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Empty while the shortcut may be used.
    Q_PROPERTY(QString refusal READ refusal NOTIFY changed FINAL)
    // "Press <shortcut> to speak", or that the shortcut must be changed while it is refused
    // (ShortcutRecorder::idleInstruction).
    Q_PROPERTY(QString instruction READ instruction NOTIFY changed FINAL)

public:
    // `state` must outlive this object.
    explicit StoredShortcut(AppState& state, QObject* parent = nullptr);
    // Over the instance AppStateSingleton holds; null when there is none.
    static StoredShortcut* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    [[nodiscard]] QString refusal() const;
    [[nodiscard]] QString instruction() const;

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
};

} // namespace orivox

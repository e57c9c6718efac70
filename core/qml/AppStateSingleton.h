#pragma once

#include "core/AppState.h"

#include <QObject>
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace orivox {

// `AppState` in QML: the process's one AppState, which the composition root hands over with
// setInstance() before any QML that uses it loads. QML never owns it.
struct AppStateSingleton {
    Q_GADGET
    QML_FOREIGN(orivox::AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_SINGLETON

public:
    static void setInstance(AppState* state);
    [[nodiscard]] static AppState* instance();
    // Called by the engine on first use; null (and a warning) when no instance was set.
    static AppState* create(QQmlEngine* engine, QJSEngine* scriptEngine);
};

// AppState.history's type, for the views that list it (never made in QML).
struct DictationHistoryForeign {
    Q_GADGET
    QML_FOREIGN(orivox::DictationHistory)
    QML_NAMED_ELEMENT(DictationHistory)
    QML_UNCREATABLE("AppState.history is the one history")
};

} // namespace orivox

#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orivox {

// `ViewSlots.component("ShortcutRecorderControl")` in QML: a view of Orivox.Windows found
// by its type name when the view is loaded, or null when the module has no such type. A
// view that offers a place for a piece built elsewhere (the shortcut recorder beside the
// home screen's Fn line) fills it with a Loader over this and leaves it empty otherwise.
class ViewSlots : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ViewSlots(QQmlEngine* engine, QObject* parent = nullptr);
    static ViewSlots* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // The component is kept for the engine's life; null (logged once) when it does not load.
    Q_INVOKABLE QQmlComponent* component(const QString& typeName);

private:
    QPointer<QQmlEngine> m_engine;
    QHash<QString, QQmlComponent*> m_components;
};

} // namespace orivox

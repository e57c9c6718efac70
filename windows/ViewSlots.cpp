/*
 * Builds a QML component from a bare type name by compiling a two-line document that imports
 * Orivox.Windows, and remembers the outcome by name.
 */
#include "ViewSlots.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>

// The threshold is warning, so the debug message below stays silent until a logging rule enables
// it.
Q_LOGGING_CATEGORY(lcViewSlots, "orivox.windows.slots", QtWarningMsg)

namespace orivox {

ViewSlots::ViewSlots(QQmlEngine* engine, QObject* parent) : QObject(parent), m_engine(engine) {}

ViewSlots* ViewSlots::create(QQmlEngine* engine, QJSEngine*) {
    return new ViewSlots(engine);
}

QQmlComponent* ViewSlots::component(const QString& typeName) {
    if (auto it = m_components.constFind(typeName); it != m_components.constEnd()) {
        return it.value();
    }
    QQmlComponent* component = nullptr;
    // The name is pasted into QML source, so only a plain capitalised identifier gets through.
    static const QRegularExpression typeNamePattern(QStringLiteral("^[A-Z][A-Za-z0-9]*$"));
    if (m_engine && typeNamePattern.match(typeName).hasMatch()) {
        auto* candidate = new QQmlComponent(m_engine, this);
        candidate->setData(QStringLiteral("import Orivox.Windows\n%1 {}\n").arg(typeName).toUtf8(),
                           QUrl());
        if (candidate->isReady()) {
            component = candidate;
        } else {
            qCDebug(lcViewSlots).noquote()
                << typeName << "is not there; its slot stays empty:" << candidate->errorString();
            delete candidate;
        }
    }
    // Failures are stored as null too, so a missing type is tried only once.
    m_components.insert(typeName, component);
    return component;
}

} // namespace orivox

#pragma once

#include "platform/desktop/ReduceMotionReader.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orivox {

// `MotionPreference.reduceMotion` in QML: true while the desktop asks for less motion
// (platform::ReduceMotionReader says where that is read from). One per engine; it starts
// reading when QML first uses it.
class MotionPreference : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged FINAL)

public:
    explicit MotionPreference(QObject* parent = nullptr);

    [[nodiscard]] bool reduceMotion() const { return m_reader.reduceMotion(); }
    [[nodiscard]] const platform::ReduceMotionReader& reader() const { return m_reader; }

Q_SIGNALS:
    void reduceMotionChanged();

private:
    platform::ReduceMotionReader m_reader;
};

} // namespace orivox

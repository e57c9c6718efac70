/*
 * Keeps each entry logged through the SystemLog interface in memory, in the order of the calls, so
 * that a test can read back what was logged.
 */
#pragma once

#include "platform/SystemLog.h"

#include <QList>

namespace orivox::test {

class FakeSystemLog final : public platform::SystemLog {
public:
    struct Line {
        QString category;
        QString message;
        QString field;
        qint64 value = 0;
    };
    void info(const QString& category, const QString& message, const QString& field,
              qint64 value) override {
        lines.append({category, message, field, value});
    }
    QList<Line> lines;
};

} // namespace orivox::test

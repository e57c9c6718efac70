#pragma once

#include <QObject>

class QSocketNotifier;

namespace orivox {

// Turns SIGTERM and SIGINT into an orderly QCoreApplication::quit(): the handler only
// writes a byte into a pipe, which the event loop reads.
class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orivox

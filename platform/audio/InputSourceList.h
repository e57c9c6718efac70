#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace orivox::platform {

// One input source of the audio server that records a voice (monitors of outputs are
// left out): the server's stable name for it, and the description desktops show.
struct InputSource {
    QString name;
    QString description;

    friend bool operator==(const InputSource&, const InputSource&) = default;
};

// The audio server's input sources, kept current from its events (a headset plugged in
// or out shows at once; nothing is polled), and the level of one of them. Does nothing
// until activated, and lets go of the server when deactivated: a window that shows it
// activates it while it is open, so nothing wakes the process while it is closed.
//
// Main thread. Its signals come on the main thread.
class InputSourceList : public QObject {
    Q_OBJECT

public:
    explicit InputSourceList(QObject* parent = nullptr);
    ~InputSourceList() override;

    // Connects and subscribes (off the main thread; the list arrives through
    // sourcesChanged), or disconnects and empties the list. An audio server that is not
    // there leaves the list empty; the next activation tries again.
    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return m_active; }

    // The microphones, in the server's order.
    [[nodiscard]] const QList<InputSource>& sources() const { return m_sources; }

    // The source whose level is measured while active, by name; empty for the default
    // input. A source that is not there measures nothing (level 0).
    void setMeteredSource(const QString& name);
    // The peak level of the metered source over the last ~40 ms, 0…1; 0 while inactive.
    [[nodiscard]] double level() const { return m_level; }

Q_SIGNALS:
    void sourcesChanged();
    void levelChanged();

private:
    class Backend;

    void applySources(quint64 generation, QList<InputSource> sources);
    void applyLevel(quint64 generation, double level);

    std::unique_ptr<Backend> m_backend;
    bool m_active = false;
    quint64 m_generation = 0; // bumped at every activation: late news of an old one is dropped
    QString m_metered;
    QList<InputSource> m_sources;
    double m_level = 0;
};

} // namespace orivox::platform

#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

class QSocketNotifier;
struct wl_display;
struct wl_registry;
struct wl_output;

namespace orivox::platform {

// Which screen the pointer is on, for Orivox's windows on a Wayland desktop, where they are
// XWayland clients: XWayland sees the pointer only while it is over one of its own windows,
// so QCursor::pos() there stays wherever it last was. KWin names the screen that follows the
// pointer (org.kde.KWin activeOutputName); the compositor's outputs (wl_output, version 4
// for the name) say where that screen is. Other compositors tell neither: nothing is found.
// Nothing here blocks: the bus call is asynchronous, and the outputs are kept current from
// the compositor's events on a connection of their own.
class PointerScreen : public QObject {
    Q_OBJECT
public:
    // Connects only on a Wayland desktop (WAYLAND_DISPLAY set).
    explicit PointerScreen(QObject* parent = nullptr);
    ~PointerScreen() override;
    PointerScreen(const PointerScreen&) = delete;
    PointerScreen& operator=(const PointerScreen&) = delete;

    [[nodiscard]] bool available() const { return m_display != nullptr; }

    // Asks; found() follows once the desktop has answered, with the top left of the screen
    // with the pointer in the desktop's logical coordinates, or never.
    void ask();

Q_SIGNALS:
    void found(QPoint topLeft);

private:
    struct Output {
        QString name;
        QPoint position;
    };

    void dispatch();
    void answered(const QString& outputName);

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);
    static void outputGeometry(void* data, wl_output* output, int32_t x, int32_t y, int32_t,
                               int32_t, int32_t, const char*, const char*, int32_t);
    static void outputName(void* data, wl_output* output, const char* name);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<wl_output*, Output> m_outputs;
    QHash<uint32_t, wl_output*> m_globals;
    quint64 m_asked = 0;
};

} // namespace orivox::platform

/*
 * Finds the top left of the screen with the pointer by joining two sources on the output's name.
 * Wayland events, read whenever the socket notifier fires, keep a table of outputs with their
 * names and positions. ask() gets the active output's name from KWin over D-Bus, and answered()
 * looks it up in that table and emits found(). The table fills only once the event loop runs, so
 * an ask() made straight after construction does nothing.
 */
#include "PointerScreen.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <cstring>

namespace orivox::platform {

namespace {

// libwayland aborts when an event arrives for a listener slot that is null, so the events not
// needed here still get empty handlers.
void outputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void outputDone(void*, wl_output*) {}
void outputScale(void*, wl_output*, int32_t) {}
void outputDescription(void*, wl_output*, const char*) {}

// KWin answers within a few milliseconds; a desktop that does not is no reason to wait.
constexpr int answerTimeoutMs = 500;

} // namespace

PointerScreen::PointerScreen(QObject* parent) : QObject(parent) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return;
    }
    m_display = wl_display_connect(nullptr);
    if (!m_display) {
        return;
    }
    static constexpr wl_registry_listener registryListener{&PointerScreen::global,
                                                           &PointerScreen::globalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    // The outputs arrive as events, read when the compositor sends them.
    wl_display_flush(m_display);
    m_notifier =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PointerScreen::dispatch);
}

PointerScreen::~PointerScreen() {
    for (auto it = m_outputs.keyBegin(); it != m_outputs.keyEnd(); ++it) {
        wl_output_release(*it);
    }
    if (m_registry) {
        wl_registry_destroy(m_registry);
    }
    // The notifier goes before the disconnect, which closes the descriptor it watches.
    m_notifier.reset();
    if (m_display) {
        wl_display_disconnect(m_display);
    }
}

void PointerScreen::dispatch() {
    // wl_display_dispatch waits when there is nothing to read, so it is called only after the
    // notifier has reported the socket readable.
    if (wl_display_dispatch(m_display) < 0) {
        // The connection is lost for good: its socket would stay readable and fire the notifier
        // endlessly. With the table empty, ask() returns at once.
        m_notifier->setEnabled(false);
        m_outputs.clear();
        return;
    }
    // The binds global() makes during the dispatch are only buffered; they must go out before the
    // compositor can send the outputs' names and positions.
    wl_display_flush(m_display);
}

void PointerScreen::ask() {
    if (!m_display || m_outputs.isEmpty()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin"),
        QStringLiteral("activeOutputName"));
    // Only the latest question counts: an answer overtaken by a newer one is dropped.
    const quint64 asked = ++m_asked;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, asked] {
        watcher->deleteLater();
        const QDBusPendingReply<QString> reply = *watcher;
        // With two questions open m_asked is 2, so answer 1 fails the comparison and answer 2
        // passes. An error or a timeout is not valid and emits nothing.
        if (asked == m_asked && reply.isValid()) {
            answered(reply.value());
        }
    });
}

// With DP-1 at (0, 0) and HDMI-A-1 at (1920, 0), the answer "HDMI-A-1" emits found() with (1920,
// 0). A name that matches no output emits nothing.
void PointerScreen::answered(const QString& outputName) {
    for (const Output& output : std::as_const(m_outputs)) {
        if (output.name == outputName) {
            Q_EMIT found(output.position);
            return;
        }
    }
}

void PointerScreen::global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                           uint32_t version) {
    auto* self = static_cast<PointerScreen*>(data);
    // Version 4 names the output, as KWin does on the bus.
    if (std::strcmp(interface, wl_output_interface.name) != 0 || version < 4) {
        return;
    }
    static constexpr wl_output_listener outputListener{
        &PointerScreen::outputGeometry, &outputMode,       &outputDone, &outputScale,
        &PointerScreen::outputName,     &outputDescription};
    // Bound at 4 even when the compositor offers more, because outputListener has handlers only
    // for the events up to that version.
    auto* output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 4));
    wl_output_add_listener(output, &outputListener, self);
    self->m_outputs.insert(output, {});
    // globalRemove() is given just the registry's number, so this second table leads from it to
    // the proxy that keys m_outputs.
    self->m_globals.insert(name, output);
}

void PointerScreen::globalRemove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<PointerScreen*>(data);
    if (wl_output* output = self->m_globals.take(name)) {
        self->m_outputs.remove(output);
        wl_output_release(output);
    }
}

void PointerScreen::outputGeometry(void* data, wl_output* output, int32_t x, int32_t y, int32_t,
                                   int32_t, int32_t, const char*, const char*, int32_t) {
    auto* self = static_cast<PointerScreen*>(data);
    // Looked up with find() so that an event for an output no longer in the table adds no new
    // entry.
    if (auto it = self->m_outputs.find(output); it != self->m_outputs.end()) {
        it->position = QPoint(x, y);
    }
}

void PointerScreen::outputName(void* data, wl_output* output, const char* name) {
    auto* self = static_cast<PointerScreen*>(data);
    if (auto it = self->m_outputs.find(output); it != self->m_outputs.end()) {
        it->name = QString::fromUtf8(name);
    }
}

} // namespace orivox::platform

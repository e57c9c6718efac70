#include "platform/keys/Pasteboard.h"
#include "platform/keys/WaylandClipboard.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstring>
#include <functional>

namespace orivox::platform {

namespace {

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Qt sends the request that makes us the clipboard's owner when its event loop next runs.
// A paste keystroke posted before then can reach the target first, and the target would
// ask the previous owner. One round trip on Qt's own connection puts the request through.
void settleOwnership() {
    if (xcb_connection_t* connection = qtConnection()) {
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return found;
}

// Sees the requests other applications send Qt's clipboard window before Qt answers them:
// a request for data (not for the list of formats) means the paste is being read.
class ClipboardReadWatch final : public QAbstractNativeEventFilter {
public:
    explicit ClipboardReadWatch(xcb_connection_t* connection)
        : m_clipboard(atom(connection, "CLIPBOARD")), m_targets(atom(connection, "TARGETS")),
          m_timestamp(atom(connection, "TIMESTAMP")) {}

    std::function<void()> handler;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (!handler || eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) {
            return false;
        }
        const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
        const bool ours =
            request->selection == m_clipboard || request->selection == xcb_atom_t(XCB_ATOM_PRIMARY);
        if (ours && request->target != m_targets && request->target != m_timestamp) {
            // Run once Qt has answered this request.
            QTimer::singleShot(0, qApp, std::exchange(handler, {}));
        }
        return false;
    }

private:
    xcb_atom_t m_clipboard;
    xcb_atom_t m_targets;
    xcb_atom_t m_timestamp;
};

// Qt makes up this one from the image formats the owner offers; it is no format of its own.
const QString qtImageFormat = QStringLiteral("application/x-qt-image");

// On Wayland the dictated text goes on the Wayland clipboard (see WaylandClipboard) and only
// there: two owners, ours on X and ours on Wayland, would race each other through the
// compositor's bridge, and an application could read the loser's offer. What is saved and
// put back around a paste goes through X, which the compositor bridges.
class QtPasteboard final : public Pasteboard {
public:
    QtPasteboard() : m_wayland(keys::WaylandClipboard::connect()) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            QObject::connect(clipboard, &QClipboard::changed, &m_context,
                             [this](QClipboard::Mode mode) {
                                 if (mode == QClipboard::Clipboard) {
                                     ++m_changeCount;
                                 }
                             });
        }
    }

    ~QtPasteboard() override {
        if (m_watch && qApp) {
            qApp->removeNativeEventFilter(m_watch.get());
        }
    }

    std::unique_ptr<QMimeData> contents() override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* now = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
        if (!now) {
            return nullptr;
        }
        auto copy = std::make_unique<QMimeData>();
        const QStringList formats = now->formats();
        for (const QString& format : formats) {
            if (format == qtImageFormat) {
                continue;
            }
            const QByteArray bytes = now->data(format);
            if (!bytes.isEmpty()) {
                copy->setData(format, bytes);
            }
        }
        if (copy->formats().isEmpty()) {
            return nullptr;
        }
        return copy;
    }

    void setContents(const QMimeData& contents) override {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            auto* data = new QMimeData;
            const QStringList formats = contents.formats();
            for (const QString& format : formats) {
                data->setData(format, contents.data(format));
            }
            clipboard->setMimeData(data, QClipboard::Clipboard);
            settleOwnership();
        }
    }

    [[nodiscard]] quint64 changeCount() const override { return m_changeCount; }

    void onNextRead(std::function<void()> handler) override {
        if (!m_watch) {
            xcb_connection_t* connection = qtConnection();
            if (!connection || !qApp) {
                return; // not X11: nothing tells us, and the caller's bound applies
            }
            m_watch = std::make_unique<ClipboardReadWatch>(connection);
            qApp->installNativeEventFilter(m_watch.get());
        }
        m_watch->handler = std::move(handler);
    }

    void clearContents() override {
        if (m_wayland) {
            return; // the next offer replaces everything
        }
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear(QClipboard::Clipboard);
        }
    }

    void setString(const QString& text) override {
        if (m_wayland && m_wayland->setText(text)) {
            return;
        }
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            // Only text/plain: Qt offers it under the X11 text targets too (UTF8_STRING,
            // STRING…), and nothing richer that a target might prefer.
            auto* data = new QMimeData;
            data->setText(text);
            clipboard->setMimeData(data, QClipboard::Clipboard);
            settleOwnership();
        }
    }

    void setSelectionString(const QString& text) override {
        if (m_wayland && m_wayland->setPrimaryText(text)) {
            return;
        }
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard && clipboard->supportsSelection()) {
            clipboard->setText(text, QClipboard::Selection);
            settleOwnership();
        }
    }

private:
    std::unique_ptr<keys::WaylandClipboard> m_wayland;
    QObject m_context;
    quint64 m_changeCount = 0;
    std::unique_ptr<ClipboardReadWatch> m_watch;
};

} // namespace

std::unique_ptr<Pasteboard> makeSystemPasteboard() {
    return std::make_unique<QtPasteboard>();
}

} // namespace orivox::platform

#include "platform/keys/Pasteboard.h"
#include "platform/keys/WaylandClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xcb.h>

namespace orivox::platform {

namespace {

// Qt sends the request that makes us the clipboard's owner when its event loop next runs.
// A paste keystroke posted before then can reach the target first, and the target would
// ask the previous owner. One round trip on Qt's own connection puts the request through.
void settleOwnership() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
}

// On Wayland the text goes on the Wayland clipboard (see WaylandClipboard) and only there:
// two owners, ours on X and ours on Wayland, would race each other through the compositor's
// bridge, and an application could read the loser's offer.
class QtPasteboard final : public Pasteboard {
public:
    QtPasteboard() : m_wayland(keys::WaylandClipboard::connect()) {}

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
};

} // namespace

std::unique_ptr<Pasteboard> makeSystemPasteboard() {
    return std::make_unique<QtPasteboard>();
}

} // namespace orivox::platform

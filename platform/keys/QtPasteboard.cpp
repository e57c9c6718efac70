#include "platform/keys/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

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

// Orivox's windows are XWayland clients, and the compositor does not hand an X client's
// clipboard to a Wayland-native application while one of those is in front (KWin). wl-copy
// offers the text on the Wayland side as well, through the data-control protocol, with no
// window and no focus; it keeps serving it in the background until something else takes
// the clipboard.
void offerOnWayland(const QString& text, bool primary) {
    static const QString wlCopy = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                      ? QString()
                                      : QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
    if (wlCopy.isEmpty()) {
        return;
    }
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError) {
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        }
    });
    QStringList arguments{QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")};
    if (primary) {
        arguments.prepend(QStringLiteral("--primary"));
    }
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(wlCopy, arguments);
    process->write(text.toUtf8());
    process->closeWriteChannel();
}

class QtPasteboard final : public Pasteboard {
public:
    void clearContents() override {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear(QClipboard::Clipboard);
        }
    }

    void setString(const QString& text) override {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            // Only text/plain: Qt offers it under the X11 text targets too (UTF8_STRING,
            // STRING…), and nothing richer that a target might prefer.
            auto* data = new QMimeData;
            data->setText(text);
            clipboard->setMimeData(data, QClipboard::Clipboard);
            settleOwnership();
        }
        offerOnWayland(text, false);
    }

    void setSelectionString(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard && clipboard->supportsSelection()) {
            clipboard->setText(text, QClipboard::Selection);
            settleOwnership();
        }
        offerOnWayland(text, true);
    }
};

} // namespace

std::unique_ptr<Pasteboard> makeSystemPasteboard() {
    return std::make_unique<QtPasteboard>();
}

} // namespace orivox::platform

#include "platform/keys/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace orivox::platform {

namespace {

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
        }
    }

    void setSelectionString(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard && clipboard->supportsSelection()) {
            clipboard->setText(text, QClipboard::Selection);
        }
    }
};

} // namespace

std::unique_ptr<Pasteboard> makeSystemPasteboard() {
    return std::make_unique<QtPasteboard>();
}

} // namespace orivox::platform

#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMimeData;

namespace orivox::platform {

// The clipboard other applications paste from. Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Drops everything the clipboard offers, of every type.
    virtual void clearContents() = 0;

    // Offers `text` as plain text and nothing else. Stays offered until something else
    // takes the clipboard (on X11 without a clipboard manager: only while we run).
    virtual void setString(const QString& text) = 0;

    // Offers `text` as the X11 primary selection as well, for applications that paste
    // it (xterm's Shift+Insert). No effect where there is no such selection.
    virtual void setSelectionString(const QString& text) = 0;

    // A copy of everything the clipboard offers now, in every format it offers (text,
    // images, file lists…); null when it offers nothing. On X11 this asks the owning
    // application for each format in turn and waits for its answers.
    [[nodiscard]] virtual std::unique_ptr<QMimeData> contents() = 0;
    // Offers a copy of `contents`, every format as it is, in place of what is offered now.
    virtual void setContents(const QMimeData& contents) = 0;
    // Goes up with every change of what the clipboard offers, ours and other applications'.
    [[nodiscard]] virtual quint64 changeCount() const = 0;
    // `handler` runs once on the main thread, soon after another application next asks for
    // the data of what we offer on the clipboard or the primary selection (not for the
    // list of formats alone). Replaces the handler set before; an empty one clears it.
    virtual void onNextRead(std::function<void()> handler) = 0;
};

// The application's QClipboard. Needs a QGuiApplication.
[[nodiscard]] std::unique_ptr<Pasteboard> makeSystemPasteboard();

} // namespace orivox::platform

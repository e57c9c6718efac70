#pragma once

#include <QString>
#include <memory>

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
};

// The application's QClipboard. Needs a QGuiApplication.
[[nodiscard]] std::unique_ptr<Pasteboard> makeSystemPasteboard();

} // namespace orivox::platform

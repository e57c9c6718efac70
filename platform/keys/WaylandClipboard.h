#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace orivox::platform::keys {

// The Wayland clipboard and primary selection, set without a window through the
// data-control protocol (KWin, wlroots desktops). Orivox's windows are XWayland clients,
// and a compositor does not hand an X client's clipboard to a Wayland-native application
// while one of those is in front; offered here, the text reaches Wayland applications and,
// through the compositor's bridge, X ones. Main thread; the connection is served from the
// Qt event loop.
class WaylandClipboard {
public:
    // None without a Wayland display or without the protocol.
    [[nodiscard]] static std::unique_ptr<WaylandClipboard> connect();
    virtual ~WaylandClipboard() = default;

    // Offers `text` as plain UTF-8 text and returns once the compositor has made it the
    // selection, so a paste keystroke posted next finds it. The text stays offered until
    // another client takes the selection. False when it could not be set.
    virtual bool setText(const QString& text) = 0;
    // The same for the primary selection; false where the compositor has none for us.
    virtual bool setPrimaryText(const QString& text) = 0;
};

} // namespace orivox::platform::keys

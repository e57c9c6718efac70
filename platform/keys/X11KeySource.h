#pragma once

#include "platform/keys/KeyboardState.h"

#include <QByteArray>
#include <functional>
#include <memory>

namespace orivox::platform::keys {

// XInput2 raw key events of every keyboard, from our own connection to the X server. Raw
// events arrive whatever window has the focus and include XTest-injected keys; those we
// posted ourselves are dropped here (SyntheticKeystrokes). Runs on the main thread.
class X11KeySource {
public:
    using Sink = std::function<void(quint16 evdevCode, KeyTransition transition)>;

    // Connects and subscribes; none when there is no display or it lacks XInput 2.
    [[nodiscard]] static std::unique_ptr<X11KeySource> open(const QByteArray& display, Sink sink);
    ~X11KeySource();

    // The keys the server has down right now (to start with the right modifiers).
    [[nodiscard]] QList<quint16> keysDown() const;

private:
    struct Impl;
    explicit X11KeySource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace orivox::platform::keys

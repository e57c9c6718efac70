#pragma once

#include "platform/keys/EventMonitors.h"
#include "platform/keys/KeyboardState.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

namespace orivox::platform::keys {

// XInput2 raw key events of every keyboard, from our own connection to the X server. Raw
// events arrive whatever window has the focus and include XTest-injected keys; those we
// posted ourselves are dropped here (SyntheticKeystrokes). Runs on the main thread.
//
// It can also take one key combination (the dictation shortcut) from every other client
// with a passive grab. The grab is made on a second connection: while a grab is active
// the X server sends the grabbing client the grabbed events instead of raw ones, and the
// listening connection must keep seeing every release.
class X11KeySource {
public:
    // `grabbed`: the transition went to our grab, so no window has seen it.
    using Sink = std::function<void(quint16 evdevCode, KeyTransition transition, bool grabbed)>;

    // Connects and subscribes; none when there is no display or it lacks XInput 2.1.
    [[nodiscard]] static std::unique_ptr<X11KeySource> open(const QByteArray& display, Sink sink);
    ~X11KeySource();

    // The keys the server has down right now (to start with the right modifiers).
    [[nodiscard]] QList<quint16> keysDown() const;

    // Takes the combination from the other clients: a grab of its key with its modifiers
    // on every root window, once for each state of Caps Lock and Num Lock. None gives it
    // back. False, with nothing taken, when it cannot be: Fn among the modifiers (X never
    // sees it), a key beyond X's keycodes, a modifier that no key is bound to, or another
    // client holding the same combination (BadAccess).
    bool setGrab(std::optional<KeyCombination> combination);

    // While one exists, no source in the process holds its grab, so the keystrokes Orivox
    // posts reach the window in front: also while the user still holds the shortcut (its
    // press activated the grab, which takes every key until the shortcut's key is let go),
    // and when they are the shortcut's own combination. Main thread.
    class GrabPause {
    public:
        GrabPause();
        ~GrabPause();
        GrabPause(const GrabPause&) = delete;
        GrabPause& operator=(const GrabPause&) = delete;
    };

private:
    struct Impl;
    explicit X11KeySource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace orivox::platform::keys

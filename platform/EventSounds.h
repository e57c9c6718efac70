#pragma once

#include <QString>

namespace orivox::platform {

// Short sounds for events, from the desktop's sound theme by the event names of the
// freedesktop sound naming specification ("complete", "dialog-error"…), so the theme and
// volume the user chose apply. Main thread only; nothing here waits for the sound server.
class EventSounds {
public:
    virtual ~EventSounds() = default;

    // Gets ready to play (reaching the sound server takes a while) without waiting for it.
    virtual void prepare() = 0;
    // Starts the theme's sound for `eventId` and returns at once. A sound that cannot be
    // played (no sound server, no such sound in the theme) is skipped and logged.
    virtual void play(const QString& eventId) = 0;
};

} // namespace orivox::platform

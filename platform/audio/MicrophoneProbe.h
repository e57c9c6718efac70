#pragma once

#include "platform/Permissions.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace orivox::platform {

namespace pulse {
class Connection;
}

// Whether this session can record: an audio server answers and its default input is a
// microphone (not a monitor of an output). When not, the guidance says what is missing and
// how to fix it. Takes at most about two seconds (when the server does not answer).
//
// A probe asked again and again (the settings window's poll) keeps one connection to the
// audio server: the first answer subscribes to the server's source events, and later ones
// come from what those reported, without a round trip. A connection the server dropped is
// replaced at the next probe. Any thread; calls are taken one at a time.
class MicrophoneProbe {
public:
    MicrophoneProbe();
    ~MicrophoneProbe();
    MicrophoneProbe(const MicrophoneProbe&) = delete;
    MicrophoneProbe& operator=(const MicrophoneProbe&) = delete;

    [[nodiscard]] PermissionStatus probe();
    // Connections made so far (for tests).
    [[nodiscard]] int connectionsMade() const { return m_connectionsMade.load(); }

private:
    std::mutex m_mutex;
    std::unique_ptr<pulse::Connection> m_connection;
    std::atomic<int> m_connectionsMade{0};
};

// One probe on a connection of its own, for a single look.
[[nodiscard]] PermissionStatus probeMicrophone();

} // namespace orivox::platform

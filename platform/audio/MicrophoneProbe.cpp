#include "platform/audio/MicrophoneProbe.h"
#include "platform/audio/PulseConnection.h"

namespace orivox::platform {

PermissionStatus probeMicrophone() {
    using namespace pulse;
    Connection connection;
    const QString noServer =
        QStringLiteral("No audio server is running. Start PipeWire or PulseAudio (for example with "
                       "\"systemctl --user start pipewire-pulse\"), then try again.");
    if (!connection.isUsable())
        return {false, noServer};

    SourceDescription source;
    SourceLookup lookup;
    {
        Connection::Lock lock(connection);
        lookup = connection.defaultSource(Clock::now() + std::chrono::seconds(2), source);
    }
    switch (lookup) {
    case SourceLookup::noServer: return {false, noServer};
    case SourceLookup::timedOut:
        return {false, QStringLiteral("The audio server isn't responding. Restart PipeWire or "
                                      "PulseAudio, then try again.")};
    case SourceLookup::noDefaultSource:
        return {false, QStringLiteral("No microphone was found. Plug in a microphone, or choose "
                                      "one as the input device in your sound settings.")};
    case SourceLookup::found: break;
    }
    if (source.isMonitor)
        return {false, QStringLiteral("The sound input is set to a monitor of your speakers, not "
                                      "a microphone. Plug in a microphone, or choose one as the "
                                      "input device in your sound settings.")};
    return {true, {}};
}

} // namespace orivox::platform

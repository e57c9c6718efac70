/*
 * Turns a lookup of the audio server's default input into a yes, or a no with guidance for the
 * user. Both entry points take a connection, look the source up under that connection's lock and
 * let one function word the outcome; a connection that is unusable from the start is answered
 * before any lookup.
 */
#include "platform/audio/MicrophoneProbe.h"
#include "platform/audio/PulseConnection.h"

namespace orivox::platform {

namespace {

const QString noServerText =
    QStringLiteral("No audio server is running. Start PipeWire or PulseAudio (for example with "
                   "\"systemctl --user start pipewire-pulse\"), then try again.");

PermissionStatus describe(pulse::SourceLookup lookup, const pulse::SourceDescription& source) {
    using pulse::SourceLookup;
    switch (lookup) {
    case SourceLookup::noServer: return {false, noServerText};
    case SourceLookup::timedOut:
        return {false, QStringLiteral("The audio server isn't responding. Restart PipeWire or "
                                      "PulseAudio, then try again.")};
    case SourceLookup::noDefaultSource:
        return {false, QStringLiteral("No microphone was found. Plug in a microphone, or choose "
                                      "one as the input device in your sound settings.")};
    case SourceLookup::found: break;
    }
    // Only a found source gets this far, so the description is not read after a failed lookup.
    if (source.isMonitor)
        return {false, QStringLiteral("The sound input is set to a monitor of your speakers, not "
                                      "a microphone. Plug in a microphone, or choose one as the "
                                      "input device in your sound settings.")};
    return {true, {}};
}

} // namespace

MicrophoneProbe::MicrophoneProbe() = default;
// Defined here because the header only forward-declares the connection, and unique_ptr needs the
// complete type to delete it.
MicrophoneProbe::~MicrophoneProbe() = default;

PermissionStatus MicrophoneProbe::probe() {
    const std::scoped_lock lock(m_mutex);
    if (!m_connection) {
        m_connection = std::make_unique<pulse::Connection>();
    }
    if (!m_connection->isUsable()) {
        // Dropped so that the next probe builds a new connection instead of meeting the same
        // unusable one.
        m_connection.reset();
        return {false, noServerText};
    }
    pulse::SourceDescription source;
    pulse::SourceLookup lookup;
    {
        pulse::Connection::Lock paLock(*m_connection);
        const bool hadContext = m_connection->liveContext() != nullptr;
        // The two seconds start here, so time spent waiting for another caller's probe is not
        // counted.
        lookup = m_connection->currentDefaultSource(pulse::Clock::now() + std::chrono::seconds(2),
                                                    source);
        // Counts only a lookup that went from no live context to one: a first successful probe
        // gives 1, and a second on the same context leaves it at 1.
        if (!hadContext && m_connection->liveContext()) {
            ++m_connectionsMade;
        }
    }
    return describe(lookup, source);
}

PermissionStatus probeMicrophone() {
    pulse::Connection connection;
    if (!connection.isUsable())
        return {false, noServerText};
    pulse::SourceDescription source;
    pulse::SourceLookup lookup;
    {
        pulse::Connection::Lock lock(connection);
        lookup = connection.defaultSource(pulse::Clock::now() + std::chrono::seconds(2), source);
    }
    return describe(lookup, source);
}

} // namespace orivox::platform

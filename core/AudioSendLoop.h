#pragma once

#include <QFuture>

#include <memory>

namespace orivox {

class AudioPacketStream;
class DeepgramService;

// Drains one dictation's packet stream into the transcription client, in order, and ends
// by itself when the stream ends. The draining runs on the client's own thread, woken by
// the stream, so neither the capture thread nor the main thread ever waits for the
// network, and a packet crosses one thread boundary on its way to the socket.
//
// The loop calls the client only when it is made: it may outlive the client.
class AudioSendLoop {
public:
    AudioSendLoop(std::shared_ptr<AudioPacketStream> stream, DeepgramService& client);
    // Stops the loop (see stop()).
    ~AudioSendLoop();
    AudioSendLoop(const AudioSendLoop&) = delete;
    AudioSendLoop& operator=(const AudioSendLoop&) = delete;

    // Finishes once the stream has ended and every packet taken from it has been handed to
    // the connection, or once the draining stopped early (stop(), the connection closed,
    // replaced or failed, the client destroyed).
    [[nodiscard]] QFuture<void> completion() const { return m_completion; }

    // Abandons the stream: packets still queued are dropped and the client takes no new
    // one (one it is taking at this moment may still go out). Returns at once and never
    // calls the client. Any thread.
    void stop();

private:
    std::shared_ptr<AudioPacketStream> m_stream;
    QFuture<void> m_completion;
};

} // namespace orivox

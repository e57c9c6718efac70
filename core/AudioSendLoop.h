#pragma once

#include <QFuture>
#include <QPromise>

#include <atomic>
#include <memory>
#include <thread>

namespace orivox {

class AudioPacketStream;
class DeepgramService;

// Drains one dictation's packet stream into the transcription client, in order, on a
// thread of its own so neither the capture thread nor the main thread ever waits for the
// network. Ends by itself when the stream ends.
//
// The client is held by reference: whoever owns the loop must stop() it (or destroy it)
// before the client goes away.
class AudioSendLoop {
public:
    AudioSendLoop(std::shared_ptr<AudioPacketStream> stream, DeepgramService& client);
    // Stops the loop (see stop()).
    ~AudioSendLoop();
    AudioSendLoop(const AudioSendLoop&) = delete;
    AudioSendLoop& operator=(const AudioSendLoop&) = delete;

    // Finishes once every packet taken from the stream has been handled by the client
    // (or the loop was cancelled).
    [[nodiscard]] QFuture<void> completion() const { return m_completion; }

    // Stops sending; packets still queued are dropped. Returns at once; the loop may still
    // be handing over the packet it holds.
    void cancel();

    // Cancels and waits until the loop's thread has ended, so the client is never called
    // again. Never blocks for long: handing a packet over only queues it. Call from the
    // owner's thread.
    void stop();

private:
    void run();

    std::shared_ptr<AudioPacketStream> m_stream;
    DeepgramService& m_client;
    std::atomic<bool> m_cancelled{false};
    QPromise<void> m_promise;
    QFuture<void> m_completion;
    std::thread m_thread;
};

} // namespace orivox

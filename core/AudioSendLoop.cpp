#include "AudioSendLoop.h"

#include "AudioPacketStream.h"
#include "services/DeepgramService.h"

namespace orivox {

AudioSendLoop::AudioSendLoop(std::shared_ptr<AudioPacketStream> stream, DeepgramService& client)
    : m_stream(std::move(stream)), m_client(client) {
    m_promise.start();
    m_completion = m_promise.future();
    m_thread = std::thread([this] { run(); });
}

AudioSendLoop::~AudioSendLoop() {
    stop();
}

void AudioSendLoop::stop() {
    cancel();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void AudioSendLoop::cancel() {
    m_cancelled.store(true, std::memory_order_release);
    // Wakes the loop if it is waiting for a packet.
    m_stream->finish();
}

void AudioSendLoop::run() {
    QFuture<void> last;
    while (!m_cancelled.load(std::memory_order_acquire)) {
        std::optional<QByteArray> packet = m_stream->next();
        if (!packet || m_cancelled.load(std::memory_order_acquire)) {
            break;
        }
        // The client handles sends in call order; waiting for the last one is enough to
        // know that all of them have reached the connection.
        last = m_client.send(std::move(*packet));
    }
    if (!m_cancelled.load(std::memory_order_acquire) && last.isValid()) {
        last.waitForFinished();
    }
    m_promise.finish();
}

} // namespace orivox

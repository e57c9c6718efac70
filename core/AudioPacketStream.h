#pragma once

#include "services/DeepgramService.h"

#include <QByteArray>

#include <atomic>

namespace orivox {

// The queue of converted audio packets of one dictation, from the capture thread to the
// speech client. Unbounded: `yield` never waits and never drops a packet, however slow the
// connection. One producer (the capture thread) and one consumer (the client's thread,
// through DeepgramService::drainAudio); `finish` and `abandon` may come from any thread.
//
// The consumer is woken through an eventfd, written only when it has found the queue
// empty and not been woken since: a busy consumer costs the producer no system call, and
// no packet costs an allocation besides its own node.
class AudioPacketStream final : public DeepgramService::AudioSource {
public:
    AudioPacketStream();
    ~AudioPacketStream() override;
    AudioPacketStream(const AudioPacketStream&) = delete;
    AudioPacketStream& operator=(const AudioPacketStream&) = delete;

    // Producer end. Packets yielded after finish() or abandon() are ignored.
    void yield(QByteArray packet);
    // Ends the stream after the packets yielded so far.
    void finish();
    // Ends the stream at once: packets not yet taken are dropped and the next take() reports
    // the end. A consumer inside take() meanwhile may still get the packet it is taking.
    void abandon();

    // Consumer end (see DeepgramService::AudioSource).
    [[nodiscard]] Take take(QByteArray& packet) override;
    [[nodiscard]] int readyDescriptor() const override { return m_ready; }

private:
    struct Node {
        QByteArray packet;
        std::atomic<Node*> next{nullptr};
    };

    void wakeConsumer();

    Node* m_head; // consumer side: the last node taken (a placeholder)
    Node* m_tail; // producer side: the last node added
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_abandoned{false};
    // Set by a take() that found nothing; whoever clears it writes m_ready once.
    std::atomic<bool> m_consumerWaiting{false};
    int m_ready = -1; // eventfd
};

} // namespace orivox

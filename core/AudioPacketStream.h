#pragma once

#include <QByteArray>

#include <atomic>
#include <optional>

namespace orivox {

// The queue of converted audio packets of one dictation, from the capture thread to the
// send loop. Unbounded: `yield` never waits and never drops a packet, however slow the
// connection. One producer (the capture thread) and one consumer (the send loop);
// `finish` may come from any thread.
class AudioPacketStream {
public:
    AudioPacketStream();
    ~AudioPacketStream();
    AudioPacketStream(const AudioPacketStream&) = delete;
    AudioPacketStream& operator=(const AudioPacketStream&) = delete;

    // Producer end. Packets yielded after finish() are ignored.
    void yield(QByteArray packet);
    void finish();

    // Consumer end: the next packet in order, waiting for one if needed; none once the
    // stream has finished and every packet before the finish has been taken.
    [[nodiscard]] std::optional<QByteArray> next();

private:
    struct Node {
        QByteArray packet;
        std::atomic<Node*> next{nullptr};
    };

    Node* m_head;                // consumer side: the last node taken (a placeholder)
    Node* m_tail;                // producer side: the last node added
    std::atomic<bool> m_finished{false};
    std::atomic<unsigned> m_signal{0}; // bumped on every yield and on finish, to wake next()
};

} // namespace orivox

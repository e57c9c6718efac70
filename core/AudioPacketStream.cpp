#include "AudioPacketStream.h"

namespace orivox {

AudioPacketStream::AudioPacketStream() : m_head(new Node), m_tail(m_head) {}

AudioPacketStream::~AudioPacketStream() {
    Node* node = m_head;
    while (node) {
        Node* next = node->next.load(std::memory_order_relaxed);
        delete node;
        node = next;
    }
}

void AudioPacketStream::yield(QByteArray packet) {
    if (m_finished.load(std::memory_order_acquire)) {
        return;
    }
    Node* node = new Node;
    node->packet = std::move(packet);
    m_tail->next.store(node, std::memory_order_release);
    m_tail = node;
    m_signal.fetch_add(1, std::memory_order_release);
    m_signal.notify_one();
}

void AudioPacketStream::finish() {
    m_finished.store(true, std::memory_order_release);
    m_signal.fetch_add(1, std::memory_order_release);
    m_signal.notify_all();
}

std::optional<QByteArray> AudioPacketStream::next() {
    for (;;) {
        const unsigned seen = m_signal.load(std::memory_order_acquire);
        if (Node* node = m_head->next.load(std::memory_order_acquire)) {
            QByteArray packet = std::move(node->packet);
            delete m_head;
            m_head = node;
            return packet;
        }
        if (m_finished.load(std::memory_order_acquire)) {
            // A packet yielded just before the finish is already linked by now.
            if (m_head->next.load(std::memory_order_acquire)) {
                continue;
            }
            return std::nullopt;
        }
        m_signal.wait(seen, std::memory_order_acquire);
    }
}

} // namespace orivox

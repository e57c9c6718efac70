#include "AudioPacketStream.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace orivox {

AudioPacketStream::AudioPacketStream()
    : m_head(new Node), m_tail(m_head), m_ready(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

AudioPacketStream::~AudioPacketStream() {
    Node* node = m_head;
    while (node) {
        Node* next = node->next.load(std::memory_order_relaxed);
        delete node;
        node = next;
    }
    if (m_ready >= 0) {
        ::close(m_ready);
    }
}

void AudioPacketStream::yield(QByteArray packet) {
    if (m_finished.load(std::memory_order_acquire)) {
        return;
    }
    Node* node = new Node;
    node->packet = std::move(packet);
    m_tail->next.store(node, std::memory_order_seq_cst);
    m_tail = node;
    wakeConsumer();
}

void AudioPacketStream::finish() {
    m_finished.store(true, std::memory_order_seq_cst);
    wakeConsumer();
}

void AudioPacketStream::abandon() {
    m_abandoned.store(true, std::memory_order_seq_cst);
    finish();
}

void AudioPacketStream::wakeConsumer() {
    // Pairs with take(): the change above is ordered before this read, the consumer's
    // announcement before its second look, so one of the two sees the other.
    if (m_consumerWaiting.load(std::memory_order_seq_cst) &&
        m_consumerWaiting.exchange(false, std::memory_order_seq_cst)) {
        ::eventfd_write(m_ready, 1);
    }
}

DeepgramService::AudioSource::Take AudioPacketStream::take(QByteArray& packet) {
    for (;;) {
        if (m_abandoned.load(std::memory_order_acquire)) {
            return Take::ended;
        }
        if (Node* node = m_head->next.load(std::memory_order_seq_cst)) {
            packet = std::move(node->packet);
            delete m_head;
            m_head = node;
            return Take::packet;
        }
        if (m_finished.load(std::memory_order_seq_cst)) {
            // A packet may have been linked just before the finish.
            if (m_head->next.load(std::memory_order_acquire)) {
                continue;
            }
            return Take::ended;
        }
        if (m_consumerWaiting.load(std::memory_order_relaxed)) {
            return Take::none; // asked already, and not woken since
        }
        m_consumerWaiting.store(true, std::memory_order_seq_cst);
        // A yield or finish that came before the announcement did not see it.
        if (!m_head->next.load(std::memory_order_seq_cst) &&
            !m_finished.load(std::memory_order_seq_cst)) {
            return Take::none;
        }
        // Take the request back; if the producer got to it first, its wake-up comes anyway
        // and finds nothing new.
        m_consumerWaiting.store(false, std::memory_order_seq_cst);
    }
}

} // namespace orivox

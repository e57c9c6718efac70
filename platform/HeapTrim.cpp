#include "HeapTrim.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

#include <malloc.h>

#include <algorithm>

namespace orivox::platform {

HeapTrim::HeapTrim(std::size_t threshold, std::chrono::milliseconds spacing, QObject* parent)
    : QObject(parent), m_threshold(threshold), m_spacing(spacing) {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (std::chrono::steady_clock::now() - m_lastLook >= m_spacing) {
                look();
            }
        });
    }
    m_again.setSingleShot(true);
    m_again.setInterval(int(std::max<qint64>(1, m_spacing.count())));
    connect(&m_again, &QTimer::timeout, this, &HeapTrim::look);
}

void HeapTrim::look() {
    m_lastLook = std::chrono::steady_clock::now();
    const std::size_t before = freeHeapBytes();
    const bool trimmed = trimIfWorthIt();
    // Buffers are still being freed on other threads (replies going out on the bus while
    // the main thread has nothing to do): look once more in a while, until the heap stays
    // as it is. At rest nothing changes, so nothing is armed.
    const std::size_t change = before > m_lastSeen ? before - m_lastSeen : m_lastSeen - before;
    m_lastSeen = freeHeapBytes();
    if (trimmed || change >= m_threshold / 16) {
        m_again.start();
    }
}

std::size_t HeapTrim::freeHeapBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.fordblks;
}

bool HeapTrim::trimIfWorthIt() {
    // A trimmed chunk still counts as free (its pages went back, the chunk stays in the
    // heap's lists): what counts is what was freed since the last trim. Memory taken again
    // meanwhile lowers the mark.
    const std::size_t free = freeHeapBytes();
    m_freeAfterTrim = std::min(m_freeAfterTrim, free);
    if (free - m_freeAfterTrim < m_threshold) {
        return false;
    }
    ::malloc_trim(0);
    m_freeAfterTrim = freeHeapBytes();
    return true;
}

} // namespace orivox::platform

#include "HeapTrim.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <malloc.h>

#include <algorithm>

namespace orivox::platform {

HeapTrim::HeapTrim(std::size_t threshold, std::chrono::milliseconds spacing, QObject* parent)
    : QObject(parent), m_threshold(threshold), m_spacing(spacing) {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            const auto now = std::chrono::steady_clock::now();
            if (now - m_lastLook < m_spacing) {
                return;
            }
            m_lastLook = now;
            trimIfWorthIt();
        });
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

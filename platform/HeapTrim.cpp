#include "HeapTrim.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <malloc.h>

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
    if (freeHeapBytes() < m_threshold) {
        return false;
    }
    ::malloc_trim(0);
    return true;
}

} // namespace orivox::platform

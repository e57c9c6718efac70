#include "HeapTrim.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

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
    connect(&m_again, &QTimer::timeout, this, &HeapTrim::look);
}

void HeapTrim::look() {
    m_lastLook = std::chrono::steady_clock::now();
    const std::size_t before = freeHeapBytes();
    const std::size_t change = before > m_lastSeen ? before - m_lastSeen : m_lastSeen - before;
    const bool trimmed = trimIfWorthIt();
    m_lastSeen = freeHeapBytes();
    // After a trim, buffers may still be freed on other threads (replies going out on the
    // bus while the main thread has nothing to do): look again after 1, 2, 4, … s, up to
    // half a minute, and at once again while the heap moves a lot. At rest nothing is armed.
    if (trimmed || change >= m_threshold / 2) {
        m_backoff = m_spacing;
    } else if (m_backoff.count() > 0) {
        m_backoff *= 2;
    }
    if (m_backoff.count() > 0 && m_backoff <= std::chrono::seconds(32)) {
        m_again.start(int(std::max<qint64>(1, m_backoff.count())));
    } else {
        m_backoff = std::chrono::milliseconds(0);
    }
}

std::size_t HeapTrim::freeHeapBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.fordblks;
}

std::size_t HeapTrim::residentBytes() {
    // /proc/self/statm: size, resident, shared, … in pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return std::size_t(fields.value(1).toULongLong()) * std::size_t(::sysconf(_SC_PAGESIZE));
}

bool HeapTrim::trimIfWorthIt() {
    // A trimmed chunk still counts as free (its pages went back, the chunk stays in the
    // heap's lists), so whether a trim did anything shows only in the resident pages.
    if (freeHeapBytes() < m_threshold) {
        return false;
    }
    const std::size_t before = residentBytes();
    ::malloc_trim(0);
    return residentBytes() + (std::size_t(1) << 20) <= before;
}

} // namespace orivox::platform

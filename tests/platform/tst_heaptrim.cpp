// Freed memory in the middle of the heap goes back to the system once enough of it is free:
// many reply-sized buffers, each followed by a small one that stays, as a flood of bus
// replies leaves the heap.
#include "platform/HeapTrim.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

using orivox::platform::HeapTrim;

namespace {

double rssAnonMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:")) {
            return line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

} // namespace

class HeapTrimTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freedMiddleOfTheHeapIsGivenBack() {
        HeapTrim trim(std::size_t(16) << 20, std::chrono::milliseconds(0));
        trim.trimIfWorthIt(); // whatever the process freed before

        constexpr int blocks = 5000;
        constexpr std::size_t replySize = 19 * 1024;
        std::vector<void*> replies;
        std::vector<void*> pins;
        for (int i = 0; i < blocks; ++i) {
            void* reply = std::malloc(replySize);
            std::memset(reply, 1, replySize);
            replies.push_back(reply);
            pins.push_back(std::malloc(64));
        }
        const double filled = rssAnonMiB();
        for (void* reply : replies) {
            std::free(reply);
        }
        // glibc keeps them: only the top of the heap is returned on free.
        QVERIFY2(rssAnonMiB() > filled - 20, "the freed blocks went back without a trim");
        QVERIFY(HeapTrim::freeHeapBytes() >= blocks * replySize / 2);

        QVERIFY(trim.trimIfWorthIt());
        const double trimmed = rssAnonMiB();
        QVERIFY2(trimmed < filled - 60,
                 qPrintable(QStringLiteral("%1 MiB before, %2 after").arg(filled).arg(trimmed)));
        // Trimmed chunks still count as free; trimming them again gives nothing back.
        QVERIFY(!trim.trimIfWorthIt());
        for (void* pin : pins) {
            std::free(pin);
        }
    }
};

QTEST_GUILESS_MAIN(HeapTrimTest)
#include "tst_heaptrim.moc"

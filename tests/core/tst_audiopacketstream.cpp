/*
 * Runs an AudioPacketStream from both ends: yield, finish and abandon on the producer's side, take
 * and the readable descriptor on the consumer's. The consumer takes until it gets Take::none, then
 * polls the descriptor, clears it and takes again, until Take::ended. The cases check order across
 * threads, what finish and abandon do with queued packets, and that all three producer calls wake
 * a consumer that found nothing.
 */
#include "core/AudioPacketStream.h"

#include <QTest>

#include <poll.h>
#include <sys/eventfd.h>

#include <thread>

using namespace orivox;
using Take = DeepgramService::AudioSource::Take;

namespace {

// Whether the stream's descriptor turns readable within `ms`; clears it if so, as the
// speech client does before it takes again.
bool woken(AudioPacketStream& stream, int ms) {
    pollfd ready{stream.readyDescriptor(), POLLIN, 0};
    if (::poll(&ready, 1, ms) != 1) {
        return false;
    }
    // An eventfd stays readable while its counter is above zero; without this read the next poll
    // would return at once.
    eventfd_t count = 0;
    ::eventfd_read(stream.readyDescriptor(), &count);
    return true;
}

} // namespace

class AudioPacketStreamTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The consumer sleeps whenever it finds nothing; a wake-up lost between its last look
    // and its sleep would stall it for good.
    void deliversEverythingInOrderAcrossThreads() {
        AudioPacketStream stream;
        QVERIFY(stream.readyDescriptor() >= 0);
        constexpr int count = 20000;
        std::thread producer([&] {
            for (int i = 0; i < count; ++i) {
                stream.yield(QByteArray::number(i));
                // Forty short pauses let the consumer drain the queue and go to sleep, so the
                // wake-up is tried many times over.
                if (i % 500 == 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
            stream.finish();
        });
        int expected = 0;
        bool stalled = false;
        for (QByteArray packet;;) {
            const Take taken = stream.take(packet);
            if (taken == Take::ended) {
                break;
            }
            if (taken == Take::none) {
                if (!woken(stream, 10000)) {
                    stalled = true;
                    break;
                }
                continue;
            }
            if (packet.toInt() != expected) {
                // Leaves `expected` at the first wrong index: if 7 went missing, 8 arrives and the
                // last check compares 7 with 20000.
                break;
            }
            ++expected;
        }
        if (stalled) {
            stream.abandon(); // so the producer can end
        }
        // Joined before the checks: a failing QVERIFY2 returns, and destroying a joinable
        // std::thread terminates the program.
        producer.join();
        QVERIFY2(!stalled, "the consumer was not woken");
        QCOMPARE(expected, count); // nothing dropped or reordered
    }

    void packetsQueuedBeforeTheFinishAreStillDelivered() {
        AudioPacketStream stream;
        stream.yield("a");
        stream.yield("b");
        stream.finish();
        stream.yield("after the end");
        QByteArray packet;
        QCOMPARE(stream.take(packet), Take::packet);
        QCOMPARE(packet, QByteArray("a"));
        QCOMPARE(stream.take(packet), Take::packet);
        QCOMPARE(packet, QByteArray("b"));
        QCOMPARE(stream.take(packet), Take::ended);
        QCOMPARE(stream.take(packet), Take::ended);
    }

    void abandonDropsWhatIsQueued() {
        AudioPacketStream stream;
        stream.yield("a");
        stream.yield("b");
        stream.abandon();
        stream.yield("after the end");
        QByteArray packet;
        QCOMPARE(stream.take(packet), Take::ended);
    }

    void aWaitingConsumerIsWoken_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<Take>("next");
        QTest::newRow("packet") << "yield" << Take::packet;
        QTest::newRow("finish") << "finish" << Take::ended;
        QTest::newRow("abandon") << "abandon" << Take::ended;
    }

    void aWaitingConsumerIsWoken() {
        QFETCH(QString, event);
        QFETCH(Take, next);
        AudioPacketStream stream;
        QByteArray packet;
        QCOMPARE(stream.take(packet), Take::none);
        // Rules out a signal left over from the empty take, which would let the check after the
        // event pass for nothing.
        QVERIFY(!woken(stream, 0));
        std::thread other([&] {
            if (event == "yield") {
                stream.yield("a");
            } else if (event == "finish") {
                stream.finish();
            } else {
                stream.abandon();
            }
        });
        // The event is over before the poll starts, so the signal has to last until somebody
        // looks.
        other.join();
        QVERIFY(woken(stream, 5000));
        QCOMPARE(stream.take(packet), next);
    }
};

QTEST_APPLESS_MAIN(AudioPacketStreamTest)
#include "tst_audiopacketstream.moc"

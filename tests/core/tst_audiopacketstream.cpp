#include "core/AudioPacketStream.h"

#include <QTest>

#include <thread>

using namespace orivox;

class AudioPacketStreamTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deliversEverythingInOrderAcrossThreads() {
        AudioPacketStream stream;
        constexpr int count = 20000;
        std::thread producer([&] {
            for (int i = 0; i < count; ++i) {
                stream.yield(QByteArray::number(i));
            }
            stream.finish();
        });
        int expected = 0;
        while (std::optional<QByteArray> packet = stream.next()) {
            QCOMPARE(packet->toInt(), expected);
            ++expected;
        }
        producer.join();
        QCOMPARE(expected, count); // nothing dropped, however far the consumer fell behind
    }

    void packetsQueuedBeforeTheFinishAreStillDelivered() {
        AudioPacketStream stream;
        stream.yield("a");
        stream.yield("b");
        stream.finish();
        stream.yield("after the end");
        QCOMPARE(stream.next(), QByteArray("a"));
        QCOMPARE(stream.next(), QByteArray("b"));
        QCOMPARE(stream.next(), std::nullopt);
        QCOMPARE(stream.next(), std::nullopt);
    }

    void finishWakesAWaitingConsumer() {
        AudioPacketStream stream;
        std::optional<QByteArray> seen = QByteArray("unset");
        std::thread consumer([&] { seen = stream.next(); });
        QTest::qWait(50);
        stream.finish();
        consumer.join();
        QCOMPARE(seen, std::nullopt);
    }
};

QTEST_APPLESS_MAIN(AudioPacketStreamTest)
#include "tst_audiopacketstream.moc"

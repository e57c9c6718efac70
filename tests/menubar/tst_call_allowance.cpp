// The tray's allowance of calls per bus client, on a clock the test moves: a burst, then a
// trickle; each sender on its own; a table that stays bounded however many senders come.
#include "menubar/CallAllowance.h"

#include <QTest>

using orivox::menubar::CallAllowance;

class TestCallAllowance : public QObject {
    Q_OBJECT

    qint64 m_now = 1000;
    [[nodiscard]] CallAllowance allowance(CallAllowance::Limits limits) {
        return CallAllowance(limits, [this] { return m_now; });
    }
    static int takeAll(CallAllowance& allowance, const QString& sender, int tries) {
        int taken = 0;
        for (int i = 0; i < tries; ++i) {
            taken += allowance.take(sender) ? 1 : 0;
        }
        return taken;
    }

private Q_SLOTS:
    // How many of `tries` calls go through after `waitMs` of quiet that follows a spent
    // burst of 10 with a refill of 20 a second.
    void refillsAtItsRate_data() {
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("tries");
        QTest::addColumn<int>("taken");
        QTest::newRow("at once") << 0 << 5 << 0;
        QTest::newRow("49 ms: not one call yet") << 49 << 5 << 0;
        QTest::newRow("100 ms: two calls") << 100 << 5 << 2;
        QTest::newRow("a second: never past the burst") << 1000 << 50 << 10;
    }
    void refillsAtItsRate() {
        QFETCH(int, waitMs);
        QFETCH(int, tries);
        QFETCH(int, taken);
        CallAllowance calls = allowance({10, 20, 16});
        QCOMPARE(takeAll(calls, QStringLiteral(":1.5"), 50), 10);
        m_now += waitMs;
        QCOMPARE(takeAll(calls, QStringLiteral(":1.5"), tries), taken);
    }

    // A flooder that spent its burst leaves every other sender its own, and only the
    // flooder counts as refused lately.
    void sendersAreOnTheirOwn() {
        CallAllowance calls = allowance({10, 20, 16});
        QCOMPARE(takeAll(calls, QStringLiteral(":1.5"), 1000), 10);
        QVERIFY(calls.refusedLately(QStringLiteral(":1.5"), 5000));
        QVERIFY(!calls.refusedLately(QStringLiteral(":1.6"), 5000));
        QCOMPARE(takeAll(calls, QStringLiteral(":1.6"), 10), 10);
        QVERIFY(!calls.take(QStringLiteral(":1.5")));
        QVERIFY(!calls.refusedLately(QStringLiteral(":1.7"), 5000));
        m_now += 5001;
        QVERIFY(!calls.refusedLately(QStringLiteral(":1.5"), 5000));
    }

    // Past `senders` busy senders, newcomers share one bucket; a sender whose bucket is full
    // again is forgotten, which makes room.
    void theTableStaysBounded() {
        CallAllowance calls = allowance({4, 2, 3});
        for (const auto* sender : {":1.1", ":1.2", ":1.3"}) {
            QVERIFY(calls.take(QLatin1String(sender)));
        }
        // Newcomers past the table share one burst of 4 between them.
        int shared = 0;
        for (int i = 0; i < 100; ++i) {
            shared += calls.take(QStringLiteral(":2.%1").arg(i)) ? 1 : 0;
        }
        QCOMPARE(shared, 4);
        // Half a second later the first three are full again: forgotten, and a newcomer has a
        // bucket of its own.
        m_now += 500;
        QCOMPARE(takeAll(calls, QStringLiteral(":3.1"), 10), 4);
    }
};

QTEST_GUILESS_MAIN(TestCallAllowance)
#include "tst_call_allowance.moc"

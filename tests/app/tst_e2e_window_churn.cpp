// The end-to-end helpers on a desktop where other clients' windows come and go all the time
// (as a portal's, a panel's or a notification's do): finding and focusing the test's own
// window must not fail because some other window vanished in the middle of the lookup.
#include "E2EHarness.h"
#include "tests/support/Process.h"
#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QTest>

using namespace orivox::e2e;

class TestWindowChurn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY(m_target.start());
        m_churn = std::make_unique<Child>(QStringLiteral("churn"),
                                          QStringLiteral(ORIVOX_WINDOW_CHURN), QStringList{});
        QVERIFY(m_churn->start());
        QVERIFY(m_churn->waitStdout(QRegularExpression(QStringLiteral("^churning$")), 5000));
    }

    void cleanupTestCase() {
        if (!m_churn) {
            return;
        }
        m_churn->terminate();
        // The window manager is left with the map requests of thousands of windows that are
        // long gone, and works through them in order: until it has, a new window stays
        // unmapped. The next test on this display must find it caught up, so this waits
        // until a window made now is shown.
        Child probe(QStringLiteral("caught-up"), QStringLiteral(ORIVOX_TEXT_WINDOW), {});
        QVERIFY(probe.start());
        QElapsedTimer waited;
        waited.start();
        bool shown = false;
        while (!shown && waited.elapsed() < 180000) {
            shown = Desktop::run(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"), QString::number(probe.pid())});
            if (!shown) {
                QTest::qWait(200);
            }
        }
        qInfo() << "the window manager caught up" << waited.elapsed() << "ms after the churn";
        QVERIFY(shown);
    }

    // Each lookup walks the whole window tree while windows vanish from it; without asking
    // again, about one in four of these ended with BadWindow.
    void lookupsSurviveOtherWindowsVanishing_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("focus (harness)") << 0;
        QTest::newRow("xdotool search (harness)") << 1;
        QTest::newRow("xwininfo (support)") << 2;
    }
    void lookupsSurviveOtherWindowsVanishing() {
        QFETCH(int, way);
        for (int i = 0; i < 15; ++i) {
            bool found = false;
            if (way == 0) {
                found = m_target.focus();
            } else if (way == 1) {
                QByteArray ids;
                found =
                    Desktop::run(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), QStringLiteral("^orivox-e2e-text$")},
                                 {}, 15000, &ids) &&
                    !ids.trimmed().isEmpty();
            } else {
                const orivox::test::ProcessResult tree = orivox::test::runProcess(
                    QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
                found = tree.ok() && tree.output.contains("orivox-e2e-text");
            }
            QVERIFY2(found, qPrintable(QStringLiteral("lookup %1 failed").arg(i + 1)));
        }
        QVERIFY(m_churn->isRunning());
    }

private:
    TextWindow m_target;
    std::unique_ptr<Child> m_churn;
};

QTEST_GUILESS_MAIN(TestWindowChurn)
#include "tst_e2e_window_churn.moc"

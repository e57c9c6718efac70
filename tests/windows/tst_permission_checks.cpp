#include "windows/shared/PermissionChecks.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

using namespace orivox;

namespace {

// Permissions whose probes wait until the test lets them answer, like an audio server that
// is slow to reply; records the threads they ran on.
class GatedPermissions final : public platform::Permissions {
public:
    platform::PermissionStatus microphone() override {
        running.release();
        gate.acquire();
        const std::scoped_lock lock(mutex);
        ++probes;
        onMainThread = onMainThread || QThread::currentThread() == qApp->thread();
        return microphoneStatus;
    }
    platform::PermissionStatus accessibility() override {
        const std::scoped_lock lock(mutex);
        return accessibilityStatus;
    }
    platform::PermissionStatus functionKey() override { return {true, {}}; }
    void set(bool microphoneGranted) {
        const std::scoped_lock lock(mutex);
        microphoneStatus = {microphoneGranted,
                            microphoneGranted ? QString() : QStringLiteral("No microphone")};
    }

    QSemaphore gate;
    QSemaphore running;
    std::mutex mutex;
    int probes = 0;
    bool onMainThread = false;
    platform::PermissionStatus microphoneStatus{true, {}};
    platform::PermissionStatus accessibilityStatus{false, QStringLiteral("Join the input group")};
};

} // namespace

class PermissionChecksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A slow probe runs elsewhere: the main thread goes on, and calls made meanwhile fold
    // into one more probe after it rather than queueing one each.
    void probesRunOffTheMainThreadOneAtATime() {
        GatedPermissions permissions;
        PermissionChecks checks(permissions);
        QSignalSpy probed(&checks, &PermissionChecks::probed);
        checks.refresh();
        QVERIFY(permissions.running.tryAcquire(1, 5000));
        for (int i = 0; i < 5; ++i) {
            checks.refresh();
        }
        // The event loop runs while the probe is stuck.
        bool timerRan = false;
        QTimer::singleShot(10, [&] { timerRan = true; });
        QTRY_VERIFY(timerRan);
        QVERIFY(!checks.known());

        permissions.gate.release(10);
        QTRY_COMPARE(probed.count(), 2);
        QTest::qWait(100);
        QCOMPARE(probed.count(), 2);
        QCOMPARE(checks.probesStarted(), 2);
        QVERIFY(!permissions.onMainThread);
        QVERIFY(checks.known());
        QVERIFY(checks.microphoneGranted());
        QVERIFY(!checks.accessibilityGranted());
        QCOMPARE(checks.accessibilityGuidance(), QStringLiteral("Join the input group"));
    }

    void changedOnlyWhenSomethingChanged() {
        GatedPermissions permissions;
        permissions.gate.release(100);
        PermissionChecks checks(permissions);
        QSignalSpy changed(&checks, &PermissionChecks::changed);
        QSignalSpy probed(&checks, &PermissionChecks::probed);
        checks.refresh();
        QTRY_COMPARE(probed.count(), 1);
        QCOMPARE(changed.count(), 1);
        checks.refresh();
        QTRY_COMPARE(probed.count(), 2);
        QCOMPARE(changed.count(), 1);
        permissions.set(false);
        checks.refresh();
        QTRY_COMPARE(probed.count(), 3);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!checks.microphoneGranted());
        QCOMPARE(checks.microphoneGuidance(), QStringLiteral("No microphone"));
    }

    // Polling is counted per showing window and stops with the last one.
    void pollsOnlyWhileAWindowShowsTheRows() {
        GatedPermissions permissions;
        permissions.gate.release(100);
        PermissionChecks checks(permissions);
        QSignalSpy probed(&checks, &PermissionChecks::probed);
        QVERIFY(!checks.isPolling());
        checks.beginPolling();
        checks.beginPolling();
        QTRY_COMPARE(probed.count(), 1); // at once, not a second later
        QTRY_VERIFY_WITH_TIMEOUT(probed.count() >= 2, 3000);
        checks.endPolling();
        QVERIFY(checks.isPolling());
        checks.endPolling();
        checks.endPolling(); // one too many does not wrap around
        QVERIFY(!checks.isPolling());
        const int afterStop = checks.probesStarted();
        QTest::qWait(1300);
        QCOMPARE(checks.probesStarted(), afterStop);
        checks.beginPolling();
        QVERIFY(checks.isPolling());
        checks.endPolling();
    }

    // Destroyed while a probe is stuck: waits for it and drops its answer.
    void destroyedWhileProbing() {
        GatedPermissions permissions;
        auto checks = std::make_unique<PermissionChecks>(permissions);
        checks->refresh();
        QVERIFY(permissions.running.tryAcquire(1, 5000));
        // The main thread is blocked in the destructor from here on.
        std::thread releaser([&] {
            QThread::msleep(50);
            permissions.gate.release();
        });
        checks.reset();
        releaser.join();
        QCoreApplication::processEvents();
        QCOMPARE(permissions.probes, 1);
    }
};

QTEST_MAIN(PermissionChecksTest)
#include "tst_permission_checks.moc"

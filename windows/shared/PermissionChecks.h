#pragma once

#include "platform/Permissions.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace orivox {

// `PermissionChecks` in QML: whether the microphone and input access are there, as the
// settings window, the setup and the home screen show them. The probes can take a while
// (the microphone's up to about 2 s when the audio server does not answer), so they run
// on a thread of their own, one at a time, and the answer comes back to the main thread.
// Windows that show the rows poll once a second while they are shown (beginPolling /
// endPolling, counted); with none shown nothing runs.
class PermissionChecks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY changed FINAL)
    Q_PROPERTY(QString microphoneGuidance READ microphoneGuidance NOTIFY changed FINAL)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY changed FINAL)
    Q_PROPERTY(QString accessibilityGuidance READ accessibilityGuidance NOTIFY changed FINAL)
    // False until the first probe has answered: rows can tell "not yet known" from "missing".
    Q_PROPERTY(bool known READ known NOTIFY changed FINAL)

public:
    // `permissions` must outlive this object and be usable from another thread.
    explicit PermissionChecks(platform::Permissions& permissions, QObject* parent = nullptr);
    ~PermissionChecks() override;

    // The one instance QML sees; the composition root sets it before QML loads.
    static void setInstance(PermissionChecks* checks);
    [[nodiscard]] static PermissionChecks* instance();
    static PermissionChecks* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    [[nodiscard]] bool microphoneGranted() const { return m_microphone.granted; }
    [[nodiscard]] const QString& microphoneGuidance() const { return m_microphone.guidance; }
    [[nodiscard]] bool accessibilityGranted() const { return m_accessibility.granted; }
    [[nodiscard]] const QString& accessibilityGuidance() const { return m_accessibility.guidance; }
    [[nodiscard]] bool known() const { return m_known; }

    // Probes again. While a probe is under way, one more follows it (not one per call).
    Q_INVOKABLE void refresh();
    // A window that shows the rows calls these when it is shown and hidden: the first
    // begin probes at once and starts the 1 s poll, the last end stops it.
    Q_INVOKABLE void beginPolling();
    Q_INVOKABLE void endPolling();
    [[nodiscard]] bool isPolling() const { return m_pollTimer.isActive(); }
    // Whether the configured shortcut holds Fn: then the accessibility row also needs the
    // Fn key to be seen (Permissions::functionKey), and says so when it is not. Probes again
    // when it changes.
    void setShortcutUsesFunctionKey(bool usesFn);
    [[nodiscard]] bool shortcutUsesFunctionKey() const { return m_shortcutUsesFn.load(); }

    // Probes started so far (for tests and benchmarks).
    [[nodiscard]] int probesStarted() const { return m_probesStarted; }

Q_SIGNALS:
    void changed();
    // After every probe, also when nothing changed.
    void probed();

private:
    struct Result {
        platform::PermissionStatus microphone;
        platform::PermissionStatus accessibility;
    };
    void startProbe();
    void apply(const Result& result);

    platform::Permissions& m_permissions;
    QThreadPool m_pool;
    QTimer m_pollTimer;
    int m_pollers = 0;
    bool m_inFlight = false;
    bool m_again = false;
    bool m_known = false;
    int m_probesStarted = 0;
    platform::PermissionStatus m_microphone;
    platform::PermissionStatus m_accessibility;
    std::atomic<bool> m_shortcutUsesFn{false};
    // Lets a probe that answers after this object is gone drop its result.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

} // namespace orivox

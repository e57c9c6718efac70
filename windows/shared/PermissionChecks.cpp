/*
 * Runs the permission probes on a one-thread pool and publishes their answers to QML. A timer
 * tick, the first poller or a changed Fn setting goes through refresh() to startProbe(), which
 * hands the work to the pool; the answer is queued back to apply(), which stores it and emits the
 * signals. The worker gets copies and pointers and never touches the flags or stored results, so
 * those need no lock.
 */
#include "windows/shared/PermissionChecks.h"

#include "core/qml/QmlInstance.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQmlEngine>

namespace orivox {

PermissionChecks::PermissionChecks(platform::Permissions& permissions, QObject* parent)
    : QObject(parent), m_permissions(permissions) {
    m_pool.setMaxThreadCount(1);
    // The thread goes away between polls instead of idling.
    m_pool.setExpiryTimeout(2000);
    m_pollTimer.setInterval(1000);
    connect(&m_pollTimer, &QTimer::timeout, this, &PermissionChecks::refresh);
}

PermissionChecks::~PermissionChecks() {
    *m_alive = false;
    // The worker holds a raw pointer to the permissions object, so a running probe must end before
    // the owner may go on to destroy that object.
    m_pool.waitForDone();
    QmlInstance<PermissionChecks>::release(this);
}

void PermissionChecks::setInstance(PermissionChecks* checks) {
    QmlInstance<PermissionChecks>::set(checks);
}

PermissionChecks* PermissionChecks::instance() {
    return QmlInstance<PermissionChecks>::get();
}

PermissionChecks* PermissionChecks::create(QQmlEngine*, QJSEngine*) {
    return QmlInstance<PermissionChecks>::forQml("PermissionChecks");
}

void PermissionChecks::refresh() {
    if (m_inFlight) {
        m_again = true;
        return;
    }
    startProbe();
}

void PermissionChecks::beginPolling() {
    if (++m_pollers == 1) {
        refresh();
        m_pollTimer.start();
    }
}

void PermissionChecks::endPolling() {
    // An extra end leaves the count at 0; at -1 the next begin would reach 0, miss the == 1 test
    // and start no poll.
    if (m_pollers > 0 && --m_pollers == 0) {
        m_pollTimer.stop();
    }
}

void PermissionChecks::setShortcutUsesFunctionKey(bool usesFn) {
    // exchange() returns the old value, so repeating the same setting starts no probe.
    if (m_shortcutUsesFn.exchange(usesFn) != usesFn && m_known) {
        refresh();
    }
}

void PermissionChecks::startProbe() {
    m_inFlight = true;
    // Cleared at the start, so only requests made during this probe lead to another.
    m_again = false;
    ++m_probesStarted;
    QPointer<PermissionChecks> self(this);
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    platform::Permissions* permissions = &m_permissions;
    const bool usesFn = m_shortcutUsesFn.load();
    m_pool.start([self, alive, permissions, usesFn] {
        Result result{permissions->microphone(), permissions->accessibility()};
        if (usesFn) {
            // The row must not read granted while the shortcut cannot fire.
            const platform::PermissionStatus fn = permissions->functionKey();
            if (!fn.granted) {
                result.accessibility.granted = false;
                result.accessibility.guidance =
                    result.accessibility.guidance.isEmpty()
                        ? fn.guidance
                        : result.accessibility.guidance + QLatin1Char(' ') + fn.guidance;
            }
        }
        if (!*alive) {
            return;
        }
        // Posted to the application object so that the lambda runs on the main thread, where the
        // QPointer can be tested without racing the destructor.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result] {
                if (self) {
                    self->apply(result);
                }
            },
            Qt::QueuedConnection);
    });
}

void PermissionChecks::apply(const Result& result) {
    m_inFlight = false;
    // The first answer counts as a change even if it equals the defaults, because known() also
    // notifies through changed().
    const bool differs = !m_known || result.microphone.granted != m_microphone.granted ||
                         result.microphone.guidance != m_microphone.guidance ||
                         result.accessibility.granted != m_accessibility.granted ||
                         result.accessibility.guidance != m_accessibility.guidance;
    m_microphone = result.microphone;
    m_accessibility = result.accessibility;
    m_known = true;
    if (differs) {
        Q_EMIT changed();
    }
    Q_EMIT probed();
    if (m_again) {
        startProbe();
    }
}

} // namespace orivox

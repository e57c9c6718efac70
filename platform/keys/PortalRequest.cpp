/*
 * Turns one portal call into one callback. requestPortal makes a token, works out from it the
 * object path the Response signal will come from, subscribes through a ResponseReceiver and only
 * then sends the call. The call's own reply can end the request early with an error or move the
 * subscription to another path; otherwise the signal ends it. Either way the outcome goes through
 * finish, which empties the callback so that it can't run twice.
 */
#include "platform/keys/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QPointer>

#include <atomic>

namespace orivox::platform::keys {

namespace {

QString senderPart(const QDBusConnection& bus) {
    // ":1.42" → "1_42", as the portal names request and session objects.
    QString name = bus.baseService();
    if (name.startsWith(QLatin1Char(':'))) {
        name.remove(0, 1);
    }
    return name.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// Waits for one Response, then goes.
class ResponseReceiver : public QObject {
    Q_OBJECT
public:
    // Subscribes at once, before the caller sends anything, so that a Response following close on
    // the call is not missed.
    ResponseReceiver(QDBusConnection bus, QString path,
                     std::function<void(const PortalResponse&)> done, QObject* parent)
        : QObject(parent), m_bus(std::move(bus)), m_path(std::move(path)), m_done(std::move(done)) {
        m_bus.connect(QString::fromLatin1(portalService), m_path,
                      QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                      this, SLOT(response(uint, QVariantMap)));
    }

    void fail(const QString& error) { finish({2, {}, error}); }

    // Portals before 0.9 chose the path themselves and said so in the reply.
    void follow(const QString& path) {
        if (path.isEmpty() || path == m_path) {
            return;
        }
        m_bus.disconnect(QString::fromLatin1(portalService), m_path,
                         QStringLiteral("org.freedesktop.portal.Request"),
                         QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        m_path = path;
        m_bus.connect(QString::fromLatin1(portalService), m_path,
                      QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                      this, SLOT(response(uint, QVariantMap)));
    }

public Q_SLOTS:
    void response(uint code, const QVariantMap& results) { finish({code, results, {}}); }

private:
    // An empty m_done marks a finished request. It is moved out first, and no member is touched
    // after done(), because the callback may destroy the parent and this object with it.
    void finish(const PortalResponse& response) {
        if (!m_done) {
            return;
        }
        auto done = std::exchange(m_done, nullptr);
        m_bus.disconnect(QString::fromLatin1(portalService), m_path,
                         QStringLiteral("org.freedesktop.portal.Request"),
                         QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        deleteLater();
        done(response);
    }

    QDBusConnection m_bus;
    QString m_path;
    std::function<void(const PortalResponse&)> m_done;
};

} // namespace

// The counter is raised before use and shared by all prefixes, so a first call with "request"
// gives orivox_request1. Being atomic, it gives different threads different numbers.
QString portalToken(const char* prefix) {
    static std::atomic<quint64> counter{0};
    return QStringLiteral("orivox_%1%2").arg(QLatin1String(prefix)).arg(++counter);
}

QString portalSessionPath(const QDBusConnection& bus, const QString& token) {
    return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
        .arg(senderPart(bus), token);
}

void requestPortal(const QDBusConnection& bus, const QString& interface, const QString& method,
                   QVariantList arguments, QObject* context,
                   std::function<void(const PortalResponse&)> done) {
    const QString token = portalToken("request");
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderPart(bus), token);
    // The options map comes off the end, gets the token and goes back on, so the order of the
    // arguments stays. An empty list ends up holding just this map.
    QVariantMap options = arguments.isEmpty() ? QVariantMap{} : arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);

    // Owned by `context`: if that goes first, the receiver and the watcher below go with it and
    // `done` never runs.
    auto* receiver = new ResponseReceiver(bus, path, std::move(done), context);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), QString::fromLatin1(portalPath), interface, method);
    call.setArguments(arguments);
    // A dialog (GNOME asks at each remote-control start) may keep the answer for minutes;
    // the reply only says the request exists.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [receiver = QPointer(receiver)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (!receiver) {
                             return;
                         }
                         // The Response may have come before this reply; m_done is empty by then,
                         // so a late error changes nothing.
                         const QDBusPendingReply<QDBusObjectPath> reply = *w;
                         if (reply.isError()) {
                             receiver->fail(reply.error().message());
                         } else {
                             receiver->follow(reply.value().path());
                         }
                     });
}

} // namespace orivox::platform::keys

#include "PortalRequest.moc"

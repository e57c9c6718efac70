#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QObject;

namespace orivox::platform::keys {

inline constexpr auto portalService = "org.freedesktop.portal.Desktop";
inline constexpr auto portalPath = "/org/freedesktop/portal/desktop";

// How a portal request ended: the Response code (0 granted, 1 cancelled by the user,
// 2 anything else) and its results; `error` holds the D-Bus error when the call itself
// failed (no portal, no such interface), with code 2.
struct PortalResponse {
    uint code = 2;
    QVariantMap results;
    QString error;
    [[nodiscard]] bool ok() const { return code == 0; }
};

// Calls `method` of the portal `interface` (e.g. "org.freedesktop.portal.RemoteDesktop")
// with `arguments`, whose last one must be the options map: a handle_token is added to it
// so that the Response signal is listened for before the call goes out. Never blocks;
// `done` runs once on the calling thread unless `context` is destroyed first.
void requestPortal(const QDBusConnection& bus, const QString& interface, const QString& method,
                   QVariantList arguments, QObject* context,
                   std::function<void(const PortalResponse&)> done);

// The object path a session created with `token` on `bus` gets (the portal derives it
// from our unique bus name).
[[nodiscard]] QString portalSessionPath(const QDBusConnection& bus, const QString& token);

// A fresh token for one request or session of this process.
[[nodiscard]] QString portalToken(const char* prefix);

} // namespace orivox::platform::keys

#pragma once

// What the tray's bus objects share: the answers they give and the allowance they keep.
// Bus thread only.

#include "CallAllowance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantList>

namespace orivox::menubar {

inline const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString introspectableInterface =
    QStringLiteral("org.freedesktop.DBus.Introspectable");
inline const QString limitsExceeded = QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");

// Answers `call` (unless its sender asked for no answer).
inline void answer(const QDBusConnection& bus, const QDBusMessage& call,
                   const QVariantList& arguments = {}) {
    if (call.isReplyRequired()) {
        bus.send(call.createReply(arguments));
    }
}

inline void answerError(const QDBusConnection& bus, const QDBusMessage& call, const QString& name,
                        const QString& text) {
    if (call.isReplyRequired()) {
        bus.send(call.createErrorReply(name, text));
    }
}

// Whether answers are waiting to be written to the bus (its daemon reads them more slowly
// than they come): more than a refusal is worth adding to.
[[nodiscard]] bool answersBackedUp(const QDBusConnection& bus);

// Takes the call from its sender's allowance; past it the sender gets a short error (a few
// dozen bytes, not the 19 KB an icon takes) and nothing else is done for it. While answers
// back up (a client that sends without reading what comes back), not even the error: it
// would only join the queue.
inline bool withinAllowance(CallAllowance& allowance, const QDBusConnection& bus,
                            const QDBusMessage& call) {
    if (allowance.take(call.service())) {
        return true;
    }
    if (!answersBackedUp(bus)) {
        answerError(bus, call, limitsExceeded, QStringLiteral("Too many calls; try again later"));
    }
    return false;
}

} // namespace orivox::menubar

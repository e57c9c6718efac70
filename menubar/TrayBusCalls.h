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

// Whether answers wait to be written to the bus, more of them than a panel ever causes: the
// bus daemon takes them more slowly than they come (a client that sends without reading
// what comes back).
[[nodiscard]] bool answersBackedUp(const QDBusConnection& bus);

// Takes the call from its sender's allowance; past it the sender gets a short error (a few
// dozen bytes, not the 19 KB an icon takes) and nothing else is done for it. While answers
// back up, a sender refused in the last seconds gets no answer at all, not the error and
// not the trickle its allowance refills: each would only join the queue, in front of a
// panel's answers, and stay in Orivox's memory until the daemon took it.
inline bool withinAllowance(CallAllowance& allowance, const QDBusConnection& bus,
                            const QDBusMessage& call) {
    constexpr qint64 floodingLatelyMs = 5000;
    const bool backedUp = answersBackedUp(bus);
    if (backedUp && allowance.refusedLately(call.service(), floodingLatelyMs)) {
        return false;
    }
    if (allowance.take(call.service())) {
        return true;
    }
    if (!backedUp) {
        answerError(bus, call, limitsExceeded, QStringLiteral("Too many calls; try again later"));
    }
    return false;
}

} // namespace orivox::menubar

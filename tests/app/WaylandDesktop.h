#pragma once

// The Wayland test desktop (scripts/with-wayland-test-env) as the end-to-end tests and
// benchmarks drive it: keys through KWin's fake-input protocol (ORIVOX_WAYLAND_KEYS, the
// orivox-test-wayland-keys helper, defined by the target), and the screen through KWin's
// ScreenShot2 interface, which the test desktop lets any client use.

#include "E2EHarness.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDebug>
#include <QImage>
#include <QPoint>
#include <QStringList>

#include <thread>

#include <poll.h>
#include <unistd.h>

namespace orivox::e2e::wayland {

// Linux key codes of ⌃⌥Space, the shortcut Desktop::writeSettings() stores.
inline const QStringList chordDown{QStringLiteral("29:1"), QStringLiteral("56:1"),
                                   QStringLiteral("57:1")};
inline const QStringList chordUp{QStringLiteral("57:0"), QStringLiteral("56:0"),
                                 QStringLiteral("29:0")};

// CODE:STATE pairs (linux/input-event-codes.h) as a keyboard would send them.
inline bool keys(const QStringList& events) {
    return Desktop::run(QStringLiteral(ORIVOX_WAYLAND_KEYS), events);
}

// Moves the pointer to that point of the whole desktop.
inline bool movePointer(QPoint to) {
    return keys({QStringLiteral("pointer:%1,%2").arg(to.x()).arg(to.y())});
}

// The shortcut going down to begin a dictation and to end it, as `mode` does it.
inline bool beginWithShortcut(Mode mode) {
    return keys(mode == Mode::hold ? chordDown : chordDown + chordUp);
}
inline bool endWithShortcut(Mode mode) {
    return keys(mode == Mode::hold ? chordUp : chordDown + chordUp);
}

// Lower-case letters typed one after the other (US keymap, as KWin's default).
inline bool type(const QString& letters) {
    // Key codes of a…z in linux/input-event-codes.h.
    static const int codes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    QStringList events;
    for (const QChar c : letters) {
        if (c < u'a' || c > u'z') {
            return false;
        }
        const int code = codes[c.unicode() - u'a'];
        events << QStringLiteral("%1:1").arg(code) << QStringLiteral("%1:0").arg(code);
    }
    return keys(events);
}

// The whole screen (`size`, the test desktop's 1280 × 800 unless asked otherwise) through
// ScreenShot2: the pixels come through a pipe, described by the reply.
inline QImage screenshot(QSize size = {1280, 800}) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureArea"));
    call.setArguments({0, 0, uint(size.width()), uint(size.height()), QVariantMap{},
                       QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))});
    // KWin may write before it answers: the pipe is read meanwhile.
    QByteArray pixels;
    std::thread reader([&pixels, fd = fds[0]] {
        char buffer[65536];
        pollfd readable{fd, POLLIN, 0};
        // A KWin that never writes must not hold the caller forever.
        while (::poll(&readable, 1, 15000) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            pixels.append(buffer, n);
        }
    });
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    ::close(fds[1]); // KWin holds its own copy until it has written everything
    reader.join();
    ::close(fds[0]);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qWarning().noquote() << "ScreenShot2:" << reply.errorMessage();
        return {};
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().first());
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    if (pixels.size() < qsizetype(stride) * height) {
        return {};
    }
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride, format)
        .copy();
}

} // namespace orivox::e2e::wayland

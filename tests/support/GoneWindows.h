#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace orivox::test {

// xdotool, xwininfo, xprop and import walk the window tree, and end with an X error when a
// window they listed is gone before they ask about it: on a real desktop other clients'
// windows (a portal's, a panel's, a notification) come and go at any time. That says nothing
// about the window a test looks for, so such a query is asked again. A command that sends
// input (keys, clicks, pointer moves) is never repeated: part of it may have gone through.

[[nodiscard]] inline bool isWindowQuery(const QString& program, const QStringList& arguments) {
    const QString name = QFileInfo(program).fileName();
    if (name == u"xwininfo" || name == u"xprop" || name == u"import") {
        return true;
    }
    if (name != u"xdotool") {
        return false;
    }
    static const QStringList sendsInput = {QStringLiteral("key"),
                                           QStringLiteral("keydown"),
                                           QStringLiteral("keyup"),
                                           QStringLiteral("type"),
                                           QStringLiteral("click"),
                                           QStringLiteral("mousedown"),
                                           QStringLiteral("mouseup"),
                                           QStringLiteral("mousemove"),
                                           QStringLiteral("mousemove_relative"),
                                           QStringLiteral("windowkill"),
                                           QStringLiteral("windowclose"),
                                           QStringLiteral("exec")};
    for (const QString& argument : arguments) {
        if (sendsInput.contains(argument)) {
            return false;
        }
    }
    return true;
}

// Whether a command's standard error tells of a window (or its drawable) gone mid-request.
[[nodiscard]] inline bool endedOnGoneWindow(const QByteArray& errors) {
    return errors.contains("BadWindow") || errors.contains("BadDrawable") ||
           errors.contains("Bad Window");
}

// How often a window query is asked again before its failure counts.
inline constexpr int goneWindowAttempts = 10;

} // namespace orivox::test

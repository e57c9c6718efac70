#pragma once

// How Qt Test prints a key event when a comparison fails: "down(49, 0x60000)".

#include "platform/KeyEvent.h"

#include <QString>
#include <QTest>

namespace QTest {
template <> inline char* toString(const orivox::platform::KeyEvent& e) {
    using Type = orivox::platform::KeyEvent::Type;
    const char* type = e.type == Type::keyDown ? "down" : e.type == Type::keyUp ? "up" : "flags";
    return qstrdup(QString::asprintf("%s(%u, 0x%llx%s)", type, e.keyCode,
                                     static_cast<unsigned long long>(e.modifierFlags),
                                     e.isRepeat ? ", repeat" : "")
                       .toUtf8()
                       .constData());
}
} // namespace QTest

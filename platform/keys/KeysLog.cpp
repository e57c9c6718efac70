/*
 * Defines the logging category of the key code and the text its lines use for a key combination.
 */
#include "platform/keys/KeysLog.h"

#include "platform/KeyEvent.h"

#include <QStringList>

namespace orivox::platform::keys {

// The QtWarningMsg threshold leaves debug and info lines off by default.
Q_LOGGING_CATEGORY(lcKeys, "orivox.platform.keys", QtWarningMsg)

QString describe(const KeyCombination& combination) {
    QStringList modifiers;
    // The array fixes the order of the words, whatever the flags' bit values; flags not listed,
    // such as Caps Lock, are left out.
    const std::pair<quint64, const char*> names[] = {
        {ModifierFlag::control, "control"}, {ModifierFlag::option, "option"},
        {ModifierFlag::shift, "shift"},     {ModifierFlag::command, "command"},
        {ModifierFlag::function, "fn"},
    };
    for (const auto& [flag, name] : names) {
        if (combination.modifierFlags & flag) {
            modifiers.append(QLatin1String(name));
        }
    }
    const QString key = QStringLiteral("key code %1").arg(combination.keyCode);
    return modifiers.isEmpty() ? key + QStringLiteral(" alone")
                               : key + QStringLiteral(" with ") + modifiers.join(QLatin1Char('+'));
}

} // namespace orivox::platform::keys

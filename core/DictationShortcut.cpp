#include "DictationShortcut.h"

#include "platform/KeyEvent.h"
#include "platform/keys/KeyNames.h"
#include "platform/keys/KeyTranslation.h"

#include <linux/input-event-codes.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace orivox {

namespace {

const QString keyCodeMember = QStringLiteral("keyCode");
const QString modifiersMember = QStringLiteral("modifiers");

// A JSON number that is a whole number in [0, max]; none otherwise.
std::optional<quint64> unsignedInteger(const QJsonValue& value, quint64 max) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const qint64 asInteger = value.toInteger(-1);
    if (asInteger >= 0 && double(asInteger) == value.toDouble()) {
        if (quint64(asInteger) > max) {
            return std::nullopt;
        }
        return quint64(asInteger);
    }
    // Beyond qint64: only an exact whole double below 2^64 is an unsigned machine word.
    const double d = value.toDouble();
    if (d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d && d <= double(max)) {
        return quint64(d);
    }
    return std::nullopt;
}

} // namespace

DictationShortcut::Modifiers DictationShortcut::Modifiers::fromEventFlags(quint64 flags) {
    namespace Flag = platform::ModifierFlag;
    Modifiers result;
    if (flags & Flag::command) {
        result.insert(command);
    }
    if (flags & Flag::option) {
        result.insert(option);
    }
    if (flags & Flag::control) {
        result.insert(control);
    }
    if (flags & Flag::shift) {
        result.insert(shift);
    }
    if (flags & Flag::function) {
        result.insert(function);
    }
    return result;
}

quint64 DictationShortcut::Modifiers::toEventFlags() const {
    namespace Flag = platform::ModifierFlag;
    quint64 flags = 0;
    if (contains(command)) {
        flags |= Flag::command;
    }
    if (contains(option)) {
        flags |= Flag::option;
    }
    if (contains(control)) {
        flags |= Flag::control;
    }
    if (contains(shift)) {
        flags |= Flag::shift;
    }
    if (contains(function)) {
        flags |= Flag::function;
    }
    return flags;
}

bool DictationShortcut::keyStandsAlone(quint16 keyCode) {
    // clang-format off
    switch (keyCode) {
    // F1 … F20
    case 0x7A: case 0x78: case 0x63: case 0x76: case 0x60: case 0x61: case 0x62: case 0x64:
    case 0x65: case 0x6D: case 0x67: case 0x6F: case 0x69: case 0x6B: case 0x71: case 0x6A:
    case 0x40: case 0x4F: case 0x50: case 0x5A:
    // Insert (where a Mac has Help), Home, Page Up, Delete, End, Page Down, the arrows
    case 0x72: case 0x73: case 0x74: case 0x75: case 0x77: case 0x79:
    case 0x7B: case 0x7C: case 0x7D: case 0x7E:
        return true;
    default: break;
    }
    // clang-format on
    // F21 … F24 have no code in the virtual set; they keep their own.
    for (quint16 evdev : {KEY_F21, KEY_F22, KEY_F23, KEY_F24}) {
        if (keyCode == platform::keys::virtualKeyCode(evdev)) {
            return true;
        }
    }
    return false;
}

bool DictationShortcut::isAcceptable() const {
    if (!isValid()) {
        return false;
    }
    // A bare letter, digit, symbol or Space would take that key from every application.
    return m_modifiers.hasMember() || !m_keyCode || *m_keyCode == platform::KeyCode::function ||
           keyStandsAlone(*m_keyCode);
}

bool DictationShortcut::needsFunctionKey() const {
    return m_modifiers.contains(Modifiers::function) || m_keyCode == platform::KeyCode::function;
}

bool DictationShortcut::isChord() const {
    return isAcceptable() && m_keyCode && !needsFunctionKey();
}

QList<DictationShortcut> DictationShortcut::chordDefaults() {
    // Ctrl+Alt+Space is free on KDE Plasma and GNOME; Super chords come next, as Alt+Space
    // (KRunner) and Super+Space (input sources) are taken.
    return {DictationShortcut(platform::KeyCode::space, Modifiers::control | Modifiers::option),
            DictationShortcut(platform::KeyCode::space, Modifiers::command | Modifiers::option),
            DictationShortcut(platform::KeyCode::space, Modifiers::control | Modifiers::command)};
}

QString DictationShortcut::displayName() const {
    namespace Keys = platform::keys;
    // The order Qt and GTK print modifiers in, each joined with "+": "Ctrl+Alt+Space".
    QStringList parts;
    if (m_modifiers.contains(Modifiers::control)) {
        parts.append(QLatin1String(Keys::controlWord));
    }
    if (m_modifiers.contains(Modifiers::option)) {
        parts.append(QLatin1String(Keys::optionWord));
    }
    if (m_modifiers.contains(Modifiers::shift)) {
        parts.append(QLatin1String(Keys::shiftWord));
    }
    if (m_modifiers.contains(Modifiers::command)) {
        parts.append(QLatin1String(Keys::commandWord));
    }
    if (m_modifiers.contains(Modifiers::function)) {
        parts.append(QLatin1String(Keys::functionWord));
    }
    if (m_keyCode) {
        parts.append(Keys::keyName(*m_keyCode));
    }
    return parts.join(QLatin1Char('+'));
}

QByteArray DictationShortcut::toJson() const {
    QJsonObject object;
    if (m_keyCode) {
        object.insert(keyCodeMember, qint64(*m_keyCode));
    }
    // JSON numbers above 2^53 would lose bits; the five defined members never get there.
    object.insert(modifiersMember, qint64(m_modifiers.rawValue()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<DictationShortcut> DictationShortcut::fromJson(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();

    const auto modifiers =
        unsignedInteger(object.value(modifiersMember), std::numeric_limits<quint64>::max());
    if (!modifiers) {
        return std::nullopt;
    }
    std::optional<quint16> keyCode;
    const QJsonValue keyValue = object.value(keyCodeMember);
    if (!keyValue.isUndefined() && !keyValue.isNull()) {
        const auto code = unsignedInteger(keyValue, 65535);
        if (!code) {
            return std::nullopt;
        }
        keyCode = quint16(*code);
    }
    DictationShortcut shortcut(keyCode, Modifiers(*modifiers));
    if (!shortcut.isValid()) {
        return std::nullopt;
    }
    return shortcut;
}

} // namespace orivox

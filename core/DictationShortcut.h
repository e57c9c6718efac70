#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <initializer_list>
#include <optional>

namespace orivox {

// The global key combination that starts and ends a dictation: an optional key plus
// modifier keys, where Fn counts as a modifier. Key codes are the ANSI-position virtual
// key codes of platform/KeyEvent.h.
class DictationShortcut {
    Q_GADGET
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(bool hasKeyCode READ hasKeyCode CONSTANT)

public:
    class Modifiers {
    public:
        static const Modifiers command;
        static const Modifiers option;
        static const Modifiers control;
        static const Modifiers shift;
        static const Modifiers function;

        constexpr Modifiers() = default;
        constexpr explicit Modifiers(quint64 rawValue) : m_rawValue(rawValue) {}
        Modifiers(std::initializer_list<Modifiers> members) {
            for (Modifiers m : members) {
                m_rawValue |= m.m_rawValue;
            }
        }

        // The members whose platform modifier flag is present; every other flag (caps
        // lock, numeric pad, help, device bits) is ignored.
        [[nodiscard]] static Modifiers fromEventFlags(quint64 flags);
        // The platform modifier flags of the members present (the inverse of
        // fromEventFlags); bits that are no member have no flag.
        [[nodiscard]] quint64 toEventFlags() const;

        [[nodiscard]] constexpr quint64 rawValue() const { return m_rawValue; }
        [[nodiscard]] constexpr bool isEmpty() const { return m_rawValue == 0; }
        // Whether any of the five members is present; other bits name no key to hold.
        [[nodiscard]] constexpr bool hasMember() const { return (m_rawValue & memberBits) != 0; }
        [[nodiscard]] constexpr bool contains(Modifiers m) const {
            return (m_rawValue & m.m_rawValue) == m.m_rawValue;
        }
        [[nodiscard]] constexpr bool isSubset(Modifiers of) const { return of.contains(*this); }
        constexpr void insert(Modifiers m) { m_rawValue |= m.m_rawValue; }
        constexpr void remove(Modifiers m) { m_rawValue &= ~m.m_rawValue; }
        [[nodiscard]] constexpr Modifiers operator|(Modifiers m) const {
            return Modifiers(m_rawValue | m.m_rawValue);
        }
        [[nodiscard]] constexpr Modifiers operator&(Modifiers m) const {
            return Modifiers(m_rawValue & m.m_rawValue);
        }
        friend constexpr bool operator==(Modifiers, Modifiers) = default;

    private:
        static constexpr quint64 memberBits = 1 | 2 | 4 | 8 | 16;
        quint64 m_rawValue = 0;
    };

    // Fn alone.
    DictationShortcut() = default;
    DictationShortcut(std::optional<quint16> keyCode, Modifiers modifiers)
        : m_keyCode(keyCode), m_modifiers(modifiers) {}

    [[nodiscard]] const std::optional<quint16>& keyCode() const { return m_keyCode; }
    [[nodiscard]] Modifiers modifiers() const { return m_modifiers; }
    [[nodiscard]] bool hasKeyCode() const { return m_keyCode.has_value(); }
    // A key, or at least one modifier to hold. Without either, every modifier press would
    // count as pressing the shortcut and no release could ever end it.
    [[nodiscard]] bool isValid() const { return m_keyCode || m_modifiers.hasMember(); }
    // What may be a dictation shortcut, whether recorded or read from the settings: valid,
    // and Fn alone, a key held with a modifier, or a key that stands alone. A bare letter,
    // digit, symbol or Space is not: it would start dictation at every press of that key in
    // every application.
    [[nodiscard]] bool isAcceptable() const;
    // Keys accepted without a modifier: F1–F24, the arrows, Insert, Delete, Home, End, Page
    // Up and Page Down (those a Mac keyboard reports with the function flag).
    [[nodiscard]] static bool keyStandsAlone(quint16 keyCode);

    // Whether pressing it takes the Fn key (held as a modifier, or as its key), which the
    // window system never reports: only an input device that reports Fn can see it.
    [[nodiscard]] bool needsFunctionKey() const;
    // What a desktop that binds the shortcut itself (the GlobalShortcuts portal) can bind:
    // an acceptable shortcut with a key and without Fn. A modifier alone never is (the
    // desktop binds key presses), and Fn never reaches the compositor.
    [[nodiscard]] bool isChord() const;
    // The shortcuts offered in place of Fn where only a chord can be bound, best first:
    // chords no common desktop binds by default. Each later one stands in where the desktop
    // already uses the one before.
    [[nodiscard]] static QList<DictationShortcut> chordDefaults();

    // As shown everywhere in the interface, in the words of Linux desktops: "Fn",
    // "Shift+Super+D", "Ctrl+Alt+Space", "Super+Fn", "Fn+A", "F5". Every view, hint and
    // menu names the shortcut through this one function.
    [[nodiscard]] QString displayName() const;

    // {"keyCode":49,"modifiers":6}; "keyCode" only when there is a key.
    [[nodiscard]] QByteArray toJson() const;
    // None unless the data is a JSON object with an unsigned integer "modifiers" and, if
    // present and not null, an integer "keyCode" in 0…65535, and the shortcut isValid().
    // Other members are ignored.
    [[nodiscard]] static std::optional<DictationShortcut> fromJson(const QByteArray& data);

    friend bool operator==(const DictationShortcut&, const DictationShortcut&) = default;

private:
    std::optional<quint16> m_keyCode;
    Modifiers m_modifiers = Modifiers::function;
};

inline constexpr DictationShortcut::Modifiers DictationShortcut::Modifiers::command{1};
inline constexpr DictationShortcut::Modifiers DictationShortcut::Modifiers::option{2};
inline constexpr DictationShortcut::Modifiers DictationShortcut::Modifiers::control{4};
inline constexpr DictationShortcut::Modifiers DictationShortcut::Modifiers::shift{8};
inline constexpr DictationShortcut::Modifiers DictationShortcut::Modifiers::function{16};

} // namespace orivox

Q_DECLARE_METATYPE(orivox::DictationShortcut)

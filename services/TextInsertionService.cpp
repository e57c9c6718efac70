#include "services/TextInsertionService.h"

#include "platform/keys/SystemPermissions.h"

#include <QCoreApplication>
#include <QStringList>

namespace orivox {

namespace {

QString descriptionOf(TextInsertionService::InsertionError::Kind kind) {
    switch (kind) {
    case TextInsertionService::InsertionError::Kind::accessibilityPermission:
        return QCoreApplication::translate("TextInsertion",
                                           "Allow Accessibility access, then try again");
    case TextInsertionService::InsertionError::Kind::eventCreation:
        return QCoreApplication::translate("TextInsertion",
                                           "Couldn't paste into the active application");
    }
    return {};
}

// Terminal emulators take Ctrl+V as a character for the program inside, so each has
// its own paste chord. Matched against either WM_CLASS name, ignoring case.
// clang-format off
const QStringList ctrlShiftVTerminals = {
    QStringLiteral("gnome-terminal"),   QStringLiteral("gnome-terminal-server"),
    QStringLiteral("org.gnome.console"), QStringLiteral("kgx"),
    QStringLiteral("org.gnome.ptyxis"), QStringLiteral("ptyxis"),
    QStringLiteral("konsole"),          QStringLiteral("yakuake"),
    QStringLiteral("xfce4-terminal"),   QStringLiteral("mate-terminal"),
    QStringLiteral("lxterminal"),       QStringLiteral("qterminal"),
    QStringLiteral("terminator"),       QStringLiteral("tilix"),
    QStringLiteral("com.gexperts.tilix"), QStringLiteral("guake"),
    QStringLiteral("tilda"),            QStringLiteral("sakura"),
    QStringLiteral("terminology"),      QStringLiteral("alacritty"),
    QStringLiteral("kitty"),            QStringLiteral("org.wezfurlong.wezterm"),
    QStringLiteral("wezterm"),          QStringLiteral("foot"),
    QStringLiteral("footclient"),       QStringLiteral("st"),
    QStringLiteral("st-256color"),      QStringLiteral("deepin-terminal"),
    QStringLiteral("io.elementary.terminal"), QStringLiteral("cool-retro-term"),
    QStringLiteral("blackbox"),         QStringLiteral("com.raggesilver.blackbox"),
};
// clang-format on

// xterm and the rxvt family have no clipboard chord by default; Shift+Insert pastes
// the primary selection.
// clang-format off
const QStringList shiftInsertTerminals = {
    QStringLiteral("xterm"), QStringLiteral("uxterm"),  QStringLiteral("urxvt"),
    QStringLiteral("rxvt"),  QStringLiteral("urxvt-unicode"), QStringLiteral("eterm"),
    QStringLiteral("aterm"),
};
// clang-format on

// A transcript is text from the network; pasted into a terminal, a control character is a
// keystroke (^C, ^U, ESC sequences, a carriage return that runs the line).
bool isUnsafe(char16_t c) {
    if (c == u'\n' || c == u'\t') {
        return false;
    }
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

bool classIn(const platform::WindowClass& window, const QStringList& names) {
    return names.contains(window.className, Qt::CaseInsensitive) ||
           names.contains(window.instance, Qt::CaseInsensitive);
}

} // namespace

TextInsertionService::InsertionError::InsertionError(Kind kind, QString guidance)
    : UserFacingError(descriptionOf(kind)), m_kind(kind), m_guidance(std::move(guidance)) {}

TextInsertionService::PasteChord
TextInsertionService::pasteChordFor(const std::optional<platform::WindowClass>& frontWindow,
                                    bool frontWindowKnowable) {
    using platform::KeyCode::v;
    namespace Flag = platform::ModifierFlag;
    constexpr quint16 insertKey = 0x72; // Help on a Mac keyboard sits where Insert is
    if (frontWindow) {
        if (classIn(*frontWindow, shiftInsertTerminals)) {
            return {{insertKey, Flag::shift}, true};
        }
        if (classIn(*frontWindow, ctrlShiftVTerminals)) {
            return {{v, Flag::control | Flag::shift}, false};
        }
    }
    if (!frontWindowKnowable) {
        // Wayland: the window in front may be a terminal. Shift+Insert pastes the clipboard
        // in GTK, Qt and browser text fields, and the primary selection in terminals (foot,
        // Konsole, xterm), so both hold the text.
        return {{insertKey, Flag::shift}, true};
    }
    return {{v, Flag::control}, false};
}

QString TextInsertionService::cleaned(const QString& text) {
    // Every character removed is a single UTF-16 unit (none is a surrogate), so testing
    // units leaves surrogate pairs whole.
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!isUnsafe(c.unicode())) {
            result.append(c);
        }
    }
    return result;
}

void TextInsertionService::copyToClipboard(const QString& text) {
    m_pasteboard.clearContents();
    m_pasteboard.setString(cleaned(text));
}

void TextInsertionService::insert(const QString& dictated) {
    // Asked on every call: the user may have fixed the session since the last one.
    const platform::PermissionStatus trust = m_permissions.accessibility();
    if (!trust.granted) {
        throw InsertionError(InsertionError::Kind::accessibilityPermission, trust.guidance);
    }

    const QString text = cleaned(dictated);
    m_pasteboard.clearContents();
    m_pasteboard.setString(text);

    const PasteChord chord =
        pasteChordFor(m_poster.frontWindowClass(), m_poster.knowsEveryFrontWindow());
    if (chord.needsPrimarySelection) {
        m_pasteboard.setSelectionString(text);
    }
    if (!m_poster.post(chord.keystroke)) {
        throw InsertionError(InsertionError::Kind::eventCreation);
    }
}

TextInsertionParts TextInsertionParts::makeSystem() {
    return {platform::makeSystemPasteboard(), platform::makeSystemKeystrokePoster(),
            platform::makeSystemPermissions()};
}

} // namespace orivox

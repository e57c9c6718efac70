#include "services/TextInsertionService.h"

#include "platform/keys/SystemPermissions.h"

#include <QStringList>

namespace orivox {

namespace {

QString descriptionOf(TextInsertionService::InsertionError::Kind kind) {
    switch (kind) {
    case TextInsertionService::InsertionError::Kind::accessibilityPermission:
        return QStringLiteral("Allow Accessibility access, then try again");
    case TextInsertionService::InsertionError::Kind::eventCreation:
        return QStringLiteral("Couldn't paste into the active application");
    }
    return {};
}

// Terminal emulators take Ctrl+V as a character for the program inside, so each has
// its own paste chord. Matched against either WM_CLASS name, ignoring case.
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

// xterm and the rxvt family have no clipboard chord by default; Shift+Insert pastes
// the primary selection.
const QStringList shiftInsertTerminals = {
    QStringLiteral("xterm"), QStringLiteral("uxterm"),  QStringLiteral("urxvt"),
    QStringLiteral("rxvt"),  QStringLiteral("urxvt-unicode"), QStringLiteral("eterm"),
    QStringLiteral("aterm"),
};

bool classIn(const platform::WindowClass& window, const QStringList& names) {
    return names.contains(window.className, Qt::CaseInsensitive) ||
           names.contains(window.instance, Qt::CaseInsensitive);
}

} // namespace

TextInsertionService::InsertionError::InsertionError(Kind kind, QString guidance)
    : UserFacingError(descriptionOf(kind)), m_kind(kind), m_guidance(std::move(guidance)) {}

TextInsertionService::PasteChord
TextInsertionService::pasteChordFor(const std::optional<platform::WindowClass>& frontWindow) {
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
    return {{v, Flag::control}, false};
}

void TextInsertionService::insert(const QString& text) {
    // Asked on every call: the user may have fixed the session since the last one.
    const platform::PermissionStatus trust = m_permissions.accessibility();
    if (!trust.granted) {
        throw InsertionError(InsertionError::Kind::accessibilityPermission, trust.guidance);
    }

    m_pasteboard.clearContents();
    m_pasteboard.setString(text);

    const PasteChord chord = pasteChordFor(m_poster.frontWindowClass());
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

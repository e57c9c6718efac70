#pragma once

#include "platform/KeyEvent.h"
#include "platform/Permissions.h"
#include "platform/UserFacingError.h"
#include "platform/keys/KeystrokePoster.h"
#include "platform/keys/Pasteboard.h"

#include <QString>
#include <memory>
#include <optional>

namespace orivox {

// Puts a finished text at the text cursor of the application in front: the text goes on
// the clipboard, then the paste keystroke is posted. Main thread only; keeps nothing
// between calls.
class TextInsertionService {
public:
    class InsertionError : public UserFacingError {
    public:
        enum class Kind { accessibilityPermission, eventCreation };

        explicit InsertionError(Kind kind, QString guidance = {});

        [[nodiscard]] Kind kind() const noexcept { return m_kind; }
        // For accessibilityPermission: what this session lacks and how to provide it
        // (there is no system prompt on Linux to lead the user there). Else empty.
        [[nodiscard]] const QString& guidance() const noexcept { return m_guidance; }

    private:
        Kind m_kind;
        QString m_guidance;
    };

    TextInsertionService(platform::Pasteboard& pasteboard, platform::KeystrokePoster& poster,
                         platform::Permissions& permissions)
        : m_pasteboard(pasteboard), m_poster(poster), m_permissions(permissions) {}

    // Pastes `text`, cleaned(), into the front application. Returns once the keystroke is
    // posted. Throws InsertionError; without permission the clipboard is left untouched.
    void insert(const QString& text);

    // Puts `text`, cleaned(), on the clipboard as plain text and nothing else: no keystroke,
    // no primary selection, so it lands nowhere until the user pastes it. Needs no
    // permission.
    void copyToClipboard(const QString& text);

    // `text` without the characters a terminal or editor would act on instead of showing:
    // C0 and C1 controls (line feed and tab are kept, so a carriage return goes), DEL, the
    // Unicode line and paragraph separators, and the bidirectional embeddings, overrides
    // and isolates that can make text read differently from what it holds.
    [[nodiscard]] static QString cleaned(const QString& text);

    // The keystroke that pastes the clipboard in a window of this class: Ctrl+V, or a
    // terminal emulator's own chord. `needsPrimarySelection`: the chord pastes the X11
    // primary selection, so the text must be offered there too. `frontWindowKnowable`
    // false: none may be any application, a terminal too (Wayland).
    struct PasteChord {
        platform::Keystroke keystroke;
        bool needsPrimarySelection = false;
    };
    [[nodiscard]] static PasteChord
    pasteChordFor(const std::optional<platform::WindowClass>& frontWindow,
                  bool frontWindowKnowable = true);

private:
    platform::Pasteboard& m_pasteboard;
    platform::KeystrokePoster& m_poster;
    platform::Permissions& m_permissions;
};

// The system's clipboard, keystroke poster and permission check, owned together for one
// TextInsertionService.
struct TextInsertionParts {
    std::unique_ptr<platform::Pasteboard> pasteboard;
    std::unique_ptr<platform::KeystrokePoster> poster;
    std::unique_ptr<platform::Permissions> permissions;

    [[nodiscard]] static TextInsertionParts makeSystem();
};

} // namespace orivox

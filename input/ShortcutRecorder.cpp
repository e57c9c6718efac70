#include "ShortcutRecorder.h"

#include "platform/keys/KeyTranslation.h"
#include "platform/keys/KeysLog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <linux/input-event-codes.h>

namespace orivox {

namespace {

using platform::KeyEvent;
using Modifiers = DictationShortcut::Modifiers;
namespace Mask = platform::EventMask;

struct Environment {
    platform::EventMonitors* monitors = nullptr;
    ShortcutRecorder::Beep beep;
};

Environment& environment() {
    static Environment instance;
    return instance;
}

} // namespace

void ShortcutRecorder::setEnvironment(platform::EventMonitors* monitors, Beep beep) {
    environment() = Environment{monitors, std::move(beep)};
}

ShortcutRecorder::ShortcutRecorder(QObject* parent)
    : QObject(parent), m_monitors(environment().monitors), m_beep(environment().beep) {
    if (!m_monitors) {
        qCWarning(platform::keys::lcKeys)
            << "shortcut recorder made before the key monitors were set: it records nothing";
    }
    refreshFunctionKeyObservable();
}

ShortcutRecorder::ShortcutRecorder(platform::EventMonitors& monitors, Beep beep, QObject* parent)
    : QObject(parent), m_monitors(&monitors), m_beep(std::move(beep)) {
    refreshFunctionKeyObservable();
}

ShortcutRecorder::~ShortcutRecorder() {
    *m_alive = false;
    finish(std::nullopt);
}

QString ShortcutRecorder::toolTip() const {
    if (!m_lastRefusal.isEmpty()) {
        return m_lastRefusal;
    }
    if (desktopBindsShortcut()) {
        return tr("Change dictation shortcut\n"
                  "This desktop binds the shortcut itself: record a key held with Ctrl, Alt, "
                  "Shift or Super. Fn and a modifier alone cannot be bound here.");
    }
    if (m_functionKeyObservable) {
        return tr("Change dictation shortcut");
    }
    return tr("Change dictation shortcut\n"
              "Fn cannot be recorded here: no keyboard Orivox may read reports the Fn key. "
              "Use a key with Ctrl, Alt, Shift or Super instead.");
}

void ShortcutRecorder::setLastRefusal(const QString& refusal) {
    if (m_lastRefusal != refusal) {
        m_lastRefusal = refusal;
        Q_EMIT toolTipChanged();
    }
}

QString ShortcutRecorder::title(const QString& shortcutName, bool recording) {
    // The name as every other text writes it: "ctrl+alt+space" would be a spelling no
    // Linux desktop uses.
    return recording ? tr("press shortcut") : shortcutName;
}

namespace {

// Keys that move the cursor or edit text in every application.
bool movesOrEdits(quint16 keyCode) {
    // clang-format off
    switch (keyCode) {
    case 0x7B: case 0x7C: case 0x7D: case 0x7E: // the arrows
    case 0x73: case 0x77: case 0x74: case 0x79: // Home, End, Page Up, Page Down
    case 0x72: case 0x75: case 0x33:            // Insert, Delete, Backspace
    case 0x24: case 0x4C: case 0x30:            // Return, keypad Enter, Tab
        return true;
    default: return false;
    }
    // clang-format on
}

} // namespace

bool ShortcutRecorder::standsAlone(quint16 keyCode) {
    // The function keys: they type nothing and move nothing elsewhere.
    return DictationShortcut::keyStandsAlone(keyCode) && !movesOrEdits(keyCode);
}

QString ShortcutRecorder::refusal(const DictationShortcut& shortcut) {
    if (!shortcut.keyCode() || *shortcut.keyCode() == platform::KeyCode::function) {
        return {}; // Fn alone, or modifiers the recorder never records alone
    }
    const quint16 key = *shortcut.keyCode();
    // Bits that are no member name no key to hold.
    const Modifiers modifiers =
        shortcut.modifiers() & Modifiers{Modifiers::command, Modifiers::option, Modifiers::control,
                                         Modifiers::shift, Modifiers::function};
    const QString name = shortcut.displayName();
    if (modifiers.isEmpty()) {
        // What every shortcut must be (DictationShortcut::isAcceptable), and of the keys that
        // may stand alone, only those that neither move nor edit.
        if (shortcut.isAcceptable() && standsAlone(key)) {
            return {};
        }
        if (movesOrEdits(key)) {
            return tr("%1 alone would stop working as %1 in every other application. Hold "
                      "Ctrl, Alt, Shift or Super with it.")
                .arg(name);
        }
        return tr("%1 alone would stop typing it in every other application. Hold Ctrl, Alt, "
                  "Shift or Super with it.")
            .arg(name);
    }
    const bool pasteChord =
        (key == platform::KeyCode::v && (modifiers == Modifiers::control ||
                                         modifiers == (Modifiers::control | Modifiers::shift))) ||
        (key == 0x72 && modifiers == Modifiers::shift);
    if (pasteChord) {
        return tr("%1 pastes, in Orivox and in the applications it types into. Choose another "
                  "shortcut.")
            .arg(name);
    }
    return {};
}

QString ShortcutRecorder::chordRefusal(const DictationShortcut& shortcut) {
    if (shortcut.isChord()) {
        return {};
    }
    return tr("This desktop binds Orivox's shortcut itself and can bind only a key held with "
              "Ctrl, Alt, Shift or Super: Fn never reaches it, and a modifier alone cannot be "
              "bound.");
}

bool ShortcutRecorder::desktopBindsShortcut() const {
    return m_monitors && m_monitors->desktopBindsShortcut();
}

QString ShortcutRecorder::storedRefusal(const DictationShortcut& shortcut) {
    const QString why = refusal(shortcut);
    if (why.isEmpty()) {
        return {};
    }
    return tr("Choose another shortcut: %1").arg(why);
}

void ShortcutRecorder::refreshFunctionKeyObservable() {
    const bool observable = m_monitors && m_monitors->canObserveFunctionKey();
    if (observable != m_functionKeyObservable) {
        m_functionKeyObservable = observable;
        Q_EMIT functionKeyObservableChanged();
        Q_EMIT toolTipChanged();
    }
}

void ShortcutRecorder::beginRecording() {
    if (!m_monitors) {
        return;
    }
    const bool restart = m_isRecording;
    m_isRecording = true;
    m_pendingFunctionKey = false;
    setLastRefusal(QString());
    if (restart) {
        return; // already told, monitors in place
    }

    std::weak_ptr<bool> alive = m_alive;
    // Keys sent to our windows. Key presses are the recorder's alone (a Space must not
    // press the button again, a Return must not close a window); releases and modifier
    // changes go on as usual.
    m_localMonitor = m_monitors->addLocalMonitor(
        Mask::keyDown | Mask::flagsChanged,
        [this, alive](const KeyEvent& event) -> std::optional<KeyEvent> {
            if (auto a = alive.lock(); !a || !*a || !m_isRecording) {
                return event;
            }
            if (event.type == KeyEvent::Type::keyDown) {
                handleKeyDown(event);
                return std::nullopt;
            }
            handleFlags(event);
            return event;
        });
    // Fn reaches no window: it comes from the input devices, through the global monitors.
    m_globalMonitor =
        m_monitors->addGlobalMonitor(Mask::flagsChanged, [this, alive](const KeyEvent& event) {
            if (auto a = alive.lock(); a && *a && m_isRecording) {
                handleFlags(event);
            }
        });
    refreshFunctionKeyObservable();

    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_focusWindow = QGuiApplication::focusWindow();
        m_focusConnection =
            connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
                if (window != m_focusWindow) {
                    cancel();
                }
            });
    }
    qCDebug(platform::keys::lcKeys) << "recording a new shortcut";
    Q_EMIT isRecordingChanged(true);
}

void ShortcutRecorder::cancel() {
    finish(std::nullopt);
}

void ShortcutRecorder::handleKeyDown(const KeyEvent& event) {
    if (event.keyCode == platform::KeyCode::escape) {
        finish(std::nullopt);
        return;
    }
    const Modifiers modifiers = Modifiers::fromEventFlags(event.modifierFlags);
    const DictationShortcut candidate(event.keyCode, modifiers);
    // A key pressed while Fn is held uses Fn up: letting go of it records nothing more.
    m_pendingFunctionKey = false;
    QString refused = refusal(candidate);
    if (refused.isEmpty() && desktopBindsShortcut()) {
        refused = chordRefusal(candidate);
    }
    if (!refused.isEmpty()) {
        refuse(candidate, refused);
        return; // keep waiting for a shortcut that may be one
    }
    finish(candidate);
}

void ShortcutRecorder::refuse(const DictationShortcut& candidate, const QString& why) {
    if (m_beep) {
        m_beep();
    }
    setLastRefusal(why);
    qCDebug(platform::keys::lcKeys).noquote() << "refused" << candidate.displayName();
}

void ShortcutRecorder::handleFlags(const KeyEvent& event) {
    // Other modifiers pressed or let go alone record nothing.
    if (event.keyCode != platform::KeyCode::function) {
        return;
    }
    if (event.modifierFlags & platform::ModifierFlag::function) {
        m_pendingFunctionKey = true;
        return;
    }
    if (m_pendingFunctionKey) {
        const DictationShortcut fnAlone(std::nullopt, Modifiers::function);
        if (desktopBindsShortcut()) {
            m_pendingFunctionKey = false;
            refuse(fnAlone, chordRefusal(fnAlone));
            return;
        }
        finish(fnAlone);
    }
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    // A click anywhere in our windows ends recording, as the focus moving would; a click
    // on the recorder itself starts it again.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        if (watched->isWindowType()) {
            cancel();
        }
        break;
    default: break;
    }
    return false;
}

void ShortcutRecorder::removeMonitors() {
    if (m_monitors) {
        for (auto* token : {&m_localMonitor, &m_globalMonitor}) {
            if (*token) {
                m_monitors->removeMonitor(**token);
                token->reset();
            }
        }
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
    disconnect(m_focusConnection);
    m_focusWindow.clear();
}

void ShortcutRecorder::finish(std::optional<DictationShortcut> shortcut) {
    if (!m_isRecording) {
        return;
    }
    m_isRecording = false;
    m_pendingFunctionKey = false;
    removeMonitors();
    setLastRefusal(QString());
    if (shortcut) {
        qCDebug(platform::keys::lcKeys).noquote()
            << "recorded the shortcut" << shortcut->displayName();
    } else {
        qCDebug(platform::keys::lcKeys) << "shortcut recording cancelled";
    }
    Q_EMIT isRecordingChanged(false);
    if (shortcut) {
        Q_EMIT captured(*shortcut);
    }
}

} // namespace orivox

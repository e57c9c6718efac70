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
    if (m_functionKeyObservable) {
        return tr("Change dictation shortcut");
    }
    return tr("Change dictation shortcut\n"
              "Fn cannot be recorded here: no keyboard Orivox may read reports the Fn key. "
              "Use a key with Ctrl, Alt, Shift or Super instead.");
}

QString ShortcutRecorder::title(const QString& shortcutName, bool recording) {
    return recording ? tr("press shortcut") : shortcutName.toLower();
}

bool ShortcutRecorder::standsAlone(quint16 keyCode) {
    return DictationShortcut::keyStandsAlone(keyCode);
}

void ShortcutRecorder::refreshFunctionKeyObservable() {
    const bool observable = m_monitors && m_monitors->canObserveFunctionKey();
    if (observable != m_functionKeyObservable) {
        m_functionKeyObservable = observable;
        Q_EMIT functionKeyObservableChanged();
    }
}

void ShortcutRecorder::beginRecording() {
    if (!m_monitors) {
        return;
    }
    const bool restart = m_isRecording;
    m_isRecording = true;
    m_pendingFunctionKey = false;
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
    const DictationShortcut candidate(event.keyCode,
                                      Modifiers::fromEventFlags(event.modifierFlags));
    if (!candidate.isAcceptable()) {
        if (m_beep) {
            m_beep();
        }
        return; // a bare key is no shortcut; keep waiting
    }
    m_pendingFunctionKey = false;
    finish(candidate);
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
        finish(DictationShortcut(std::nullopt, Modifiers::function));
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

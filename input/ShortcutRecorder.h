#pragma once

#include "core/DictationShortcut.h"
#include "platform/KeyEvent.h"
#include "platform/keys/EventMonitors.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

namespace orivox {

// Records a new dictation shortcut from the next keys the user presses in one of Orivox's
// windows: Fn alone, a key with at least one modifier, or a function key alone. What
// refusal() refuses (a key alone that types or moves the cursor elsewhere, the paste
// chords) rings the desktop's bell, the tooltip says why, and recording goes on. Escape, a
// click anywhere in our windows or the keyboard focus going elsewhere cancel.
//
// Keys come from the same monitors the push-to-talk monitor listens to, so a recorded key
// code is exactly what that monitor later compares: while recording, a local monitor sees
// the keys sent to our windows (and swallows the key presses it interprets), and a global
// one sees Fn, which reaches no window. Whoever shows the recorder passes
// isRecordingChanged on to AppState::isCapturingShortcut, so the push-to-talk monitor
// stands aside (and lets go of a grabbed shortcut) meanwhile. Main thread only.
class ShortcutRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged FINAL)
    Q_PROPERTY(bool functionKeyObservable READ functionKeyObservable NOTIFY
                   functionKeyObservableChanged FINAL)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY toolTipChanged FINAL)
    // Why the last keys pressed while recording were refused; empty otherwise.
    Q_PROPERTY(QString lastRefusal READ lastRefusal NOTIFY toolTipChanged FINAL)

public:
    using Beep = std::function<void()>;

    // What recorders made by QML use; the composition root sets it before QML loads.
    // `monitors` must outlive every recorder.
    static void setEnvironment(platform::EventMonitors* monitors, Beep beep);

    // Over the environment above; records nothing when none was set.
    explicit ShortcutRecorder(QObject* parent = nullptr);
    ShortcutRecorder(platform::EventMonitors& monitors, Beep beep, QObject* parent = nullptr);
    // Cancels a recording under way, so whoever listens is told it ended.
    ~ShortcutRecorder() override;
    ShortcutRecorder(const ShortcutRecorder&) = delete;
    ShortcutRecorder& operator=(const ShortcutRecorder&) = delete;

    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    // Fn went down while recording and no other key came yet.
    [[nodiscard]] bool pendingFunctionKey() const { return m_pendingFunctionKey; }
    [[nodiscard]] bool functionKeyObservable() const { return m_functionKeyObservable; }
    [[nodiscard]] QString toolTip() const;
    [[nodiscard]] const QString& lastRefusal() const { return m_lastRefusal; }

    // What the button shows: the shortcut's name ("Ctrl+Alt+Space"), "press shortcut"
    // while recording.
    Q_INVOKABLE static QString title(const QString& shortcutName, bool recording);

    // Keys that are accepted without a modifier: the function keys, which type nothing and
    // move nothing in other applications.
    [[nodiscard]] static bool standsAlone(quint16 keyCode);

    // Why this shortcut must not start dictation, in words for the user; empty when it
    // may. Taken from every other application, a key alone that types or moves the cursor
    // would stop working there (Left, Return, a letter), and the paste chords would stop
    // Orivox's own paste and everyone else's. The one rule for what the recorder records
    // and for a stored shortcut, which is not grabbed when it breaks it.
    Q_INVOKABLE [[nodiscard]] static QString refusal(const orivox::DictationShortcut& shortcut);
    // The same for the shortcut already stored, which then does nothing until it is
    // changed: what the home screen and the settings say. Empty when it may be used.
    Q_INVOKABLE [[nodiscard]] static QString
    storedRefusal(const orivox::DictationShortcut& shortcut);

    // Where the desktop binds the shortcut itself (EventMonitors::desktopBindsShortcut),
    // why it cannot bind this one (DictationShortcut::isChord); empty where it can.
    [[nodiscard]] static QString chordRefusal(const orivox::DictationShortcut& shortcut);

    // Starts (or restarts) recording from the next keys.
    Q_INVOKABLE void beginRecording();
    // Ends recording without a new shortcut (focus loss, a click elsewhere).
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    // True when recording starts, false when it ends, captured or cancelled.
    void isRecordingChanged(bool recording);
    // A new shortcut was recorded (after isRecordingChanged(false)).
    void captured(const orivox::DictationShortcut& shortcut);
    void functionKeyObservableChanged();
    void toolTipChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleKeyDown(const platform::KeyEvent& event);
    void handleFlags(const platform::KeyEvent& event);
    void finish(std::optional<DictationShortcut> shortcut);
    // Rings the bell and says why; recording goes on.
    void refuse(const DictationShortcut& candidate, const QString& why);
    [[nodiscard]] bool desktopBindsShortcut() const;
    void removeMonitors();
    void refreshFunctionKeyObservable();
    void setLastRefusal(const QString& refusal);

    platform::EventMonitors* m_monitors = nullptr;
    Beep m_beep;
    bool m_isRecording = false;
    bool m_pendingFunctionKey = false;
    bool m_functionKeyObservable = false;
    QString m_lastRefusal;
    std::optional<platform::MonitorToken> m_localMonitor;
    std::optional<platform::MonitorToken> m_globalMonitor;
    // The window that had the focus when recording began; it losing the focus cancels.
    QPointer<QWindow> m_focusWindow;
    QMetaObject::Connection m_focusConnection;
    // Handlers check it so that events queued for a recorder that is gone do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orivox

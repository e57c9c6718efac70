#pragma once

#include <QMimeData>
#include <QObject>
#include <QTimer>

#include <memory>

namespace orivox {

namespace platform {
class Pasteboard;
}

// Gives the user's clipboard back after a paste: remembers what it held (every format)
// while the user speaks, and puts it back once the application the text was pasted into
// has read the clipboard, or after restoreBoundMs when nothing says so. If anything else
// took the clipboard meanwhile, that stays. Main thread only.
class ClipboardKeeper : public QObject {
    Q_OBJECT

public:
    // After the target asked for the text: time for the rest of its requests.
    static constexpr int readGraceMs = 150;
    // A target that never reads (a paste that went nowhere) gets no longer than this.
    static constexpr int restoreBoundMs = 1500;

    explicit ClipboardKeeper(platform::Pasteboard& pasteboard, QObject* parent = nullptr);
    ~ClipboardKeeper() override;

    // Reads and keeps what the clipboard holds now. A restore still pending is done first,
    // so the text of the previous paste is never what is kept.
    void remember();
    // Just before the paste: reads the clipboard again if it changed since remember().
    void prepareForPaste();
    // Just after a paste that worked: the restore as described above.
    void restoreAfterPaste();
    // The paste failed or the dictation ended without one: what is on the clipboard stays.
    void forget();

    [[nodiscard]] bool isRemembering() const { return m_remembered; }
    [[nodiscard]] bool isRestorePending() const { return m_restoreTimer.isActive(); }

Q_SIGNALS:
    // The clipboard holds again what it held (or was left alone, `restored` false, because
    // something else took it after the paste).
    void restoreFinished(bool restored);

private:
    bool restoreNow();

    platform::Pasteboard& m_pasteboard;
    bool m_remembered = false;
    std::unique_ptr<QMimeData> m_saved; // null: the clipboard was empty
    quint64 m_rememberedAt = 0;
    quint64 m_pastedAt = 0;
    QTimer m_restoreTimer;
};

} // namespace orivox

#pragma once

#include "core/AppState.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace orivox {

// The menu that drops down from the tray icon: open the main window, start or stop a
// dictation by mouse, switch dictation on and off, the idle instruction, the settings and
// quit. It reads and drives the one AppState and keeps its titles, check mark and
// instruction line in step with it. Main thread only; needs a QApplication.
class MenuBarContent : public QObject {
    Q_OBJECT

public:
    // The item titles, as the menu shows them.
    [[nodiscard]] static QString openTitle() {
        return QCoreApplication::translate("MenuBar", "Open Orivox");
    }
    [[nodiscard]] static QString startTitle() {
        return QCoreApplication::translate("MenuBar", "Start Dictation");
    }
    [[nodiscard]] static QString stopTitle() {
        return QCoreApplication::translate("MenuBar", "Stop Dictation");
    }
    [[nodiscard]] static QString enabledTitle() {
        return QCoreApplication::translate("MenuBar", "Orivox Enabled");
    }
    [[nodiscard]] static QString pasteLastTitle() {
        return QCoreApplication::translate("MenuBar", "Paste Last Dictation");
    }
    [[nodiscard]] static QString settingsTitle() {
        return QCoreApplication::translate("MenuBar", "Settings…");
    }
    [[nodiscard]] static QString quitTitle() {
        return QCoreApplication::translate("MenuBar", "Quit Orivox");
    }

    // The key equivalents the items show: Ctrl+O, Alt+Space, Ctrl+, and Ctrl+Q.
    [[nodiscard]] static QKeySequence openKey() { return QKeySequence(Qt::CTRL | Qt::Key_O); }
    [[nodiscard]] static QKeySequence startStopKey() {
        return QKeySequence(Qt::ALT | Qt::Key_Space);
    }
    [[nodiscard]] static QKeySequence settingsKey() {
        return QKeySequence(Qt::CTRL | Qt::Key_Comma);
    }
    [[nodiscard]] static QKeySequence quitKey() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }

    // Only listening counts as a dictation to stop: while connecting, finishing or reviewing
    // the item offers to start one, and the controller decides what a begin does then.
    [[nodiscard]] static QString startStopTitle(DictationPhase::Kind phase);

    // `quit` ends the application (the tray passes an orderly quit).
    MenuBarContent(AppState& state, std::function<void()> quit, QObject* parent = nullptr);
    ~MenuBarContent() override;

    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }

    // Brings the titles, check mark and instruction line up to date (a desktop panel is about
    // to show the menu; the Qt-drawn menu does so itself).
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openMainWindow();
    void startOrStop();
    [[nodiscard]] bool canPasteLast() const;

    AppState& m_state;
    std::function<void()> m_quit;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_startStop = nullptr;
    QAction* m_pasteLast = nullptr;
    QAction* m_enabled = nullptr;
    QAction* m_instruction = nullptr;
};

} // namespace orivox

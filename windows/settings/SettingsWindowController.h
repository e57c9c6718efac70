#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>

class QQmlEngine;

namespace orivox {

class PermissionChecks;

// The settings window: one fixed 550 × 640 window holding SettingsView (Orivox.Windows)
// from the application's engine. Only one exists at a time; open() shows it, or raises
// and focuses the one already open. While it is shown (mapped, not minimised) the permission
// rows poll once a second; otherwise nothing of it runs. Closing it destroys it (its scene, its QML
// objects) and hands freed memory back to the system, so a window opened once in a long session
// costs nothing afterwards; the next open() builds it anew, with an empty key field.
//
// Ctrl+W (the desktop's Close key) closes it, as the title bar's close button does.
//
// With ORIVOX_TRACE_STATE set (the end-to-end tests' hook) it prints, whenever it changes,
// one line on stderr: "settings-window {json}" with the window-relative rectangles of its
// controls, what the key row shows and how long the first frame took, so a test driving it with
// xdotool knows where to click. The key itself is never part of it.
class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr QSize size{550, 640};
    [[nodiscard]] static QString windowTitle() {
        return QCoreApplication::translate("SettingsWindow", "Orivox Settings");
    }

    // `checks` may be null (tests of the window alone).
    SettingsWindowController(QQmlEngine& engine, PermissionChecks* checks,
                             QObject* parent = nullptr);
    ~SettingsWindowController() override;

    void open();
    void close();

    [[nodiscard]] QQuickWindow* window() const { return m_window; }
    [[nodiscard]] QQuickItem* view() const { return m_view; }
    [[nodiscard]] bool isOpen() const { return m_window != nullptr; }
    // The JSON of the trace line, for what is on screen now.
    [[nodiscard]] QString layoutReport() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // The window was closed and everything it held released.
    void released();

private:
    bool build();
    void shown(bool visible);
    void updatePolling();
    void release();
    void traceLayout();

    QQmlEngine& m_engine;
    QPointer<PermissionChecks> m_checks;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_view;
    bool m_polling = false;
    bool m_trace = false;
    QString m_lastReport;
    // From building the window to its first frame, for the trace (the benchmark reads it).
    QElapsedTimer m_sinceBuild;
    qint64 m_firstFrameMs = -1;
};

} // namespace orivox

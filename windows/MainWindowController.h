#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>

#include <memory>

class QQmlEngine;

namespace orivox {

// The one main window, "Orivox" (identity "main"): MainWindowView from the given engine in
// a dark, decorated, resizable window of 700 × 540 that never gets smaller than 640 × 480,
// from its first frame on. There is never more than one: open() shows it, or raises and
// activates it when it is already open.
//
// Closing it hides it; Orivox goes on running. The window and its content are then
// destroyed, so a closed main window costs no memory and nothing in it renders or animates;
// the next open() builds them again (the practice text does not survive a close).
//
// Whenever the window becomes active, the permissions and Fn's reach are looked at again
// (the user may come back from granting them), and so is a keyring that could not be read.
class MainWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{700, 540};
    static constexpr QSize minimumSize{640, 480};
    static inline const QString title = QStringLiteral("Orivox");
    static inline const QString identity = QStringLiteral("main");

    explicit MainWindowController(QQmlEngine& engine, QObject* parent = nullptr);
    ~MainWindowController() override;

    // Shows the window (building it when closed), raises it and asks for the focus.
    void open();
    // What the window's close button does.
    void close();

    [[nodiscard]] bool isOpen() const;
    // The window while it exists (open, or closed and not yet torn down), else null.
    [[nodiscard]] QQuickWindow* window() const { return m_window.data(); }
    // MainWindowView in it, while it exists.
    [[nodiscard]] QQuickItem* view() const { return m_view.data(); }

Q_SIGNALS:
    void opened();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void tearDown();
    void becameActive();

    QQmlEngine& m_engine;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_view;
};

} // namespace orivox

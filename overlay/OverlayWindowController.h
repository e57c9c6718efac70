#pragma once

#include "core/qml/DictationKeys.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QVariantAnimation>

#include <atomic>
#include <memory>

class QQmlEngine;
class QQuickWindow;
class QScreen;

namespace orivox::platform {
class PointerScreen;
}

namespace orivox {

// The overlay's one window, kept for the life of the process: frameless, translucent, above
// every other window, placed by us (override-redirect on X11) and never focused or
// activated, and transparent for input, so typing and clicks go on reaching the application
// the user dictates into. It holds OverlayPanel (Orivox.Overlay) from the given engine.
//
// setPhase() with any phase but idle shows it: exactly the panel's size (262 × 82, 492 × 390
// while reviewing), centred at the bottom of the screen under the pointer, 28 points above
// the bottom of that screen's available area (on Wayland, where XWayland does not see the
// pointer over Wayland windows, the screen KWin says has the pointer, once it has answered); it
// appears 5 points low and rises into place while fading in (0.16 s). Idle fades it out (0.12 s,
// sinking 4 points) and then unmaps it; a phase that arrives during the fade-out keeps it. While
// hidden nothing renders or animates: the window is unmapped and its content invisible.
//
// Without a compositing manager (no owner of _NET_WM_CM_S0, checked at each show)
// translucent pixels would reach the screen black: the panel is drawn opaque and the window
// cut to the capsule. Where the window manager blurs what lies behind a window (KWin, which
// lists _KDE_NET_WM_BLUR_BEHIND_REGION in _NET_SUPPORTED), the capsule asks for it.
//
// For measurements: ORIVOX_NO_OVERLAY in the environment keeps the panel hidden whatever the
// phase (what the overlay costs is the difference), and the debug messages of orivox.overlay.window
// tell when the first frame after a show was presented and how many frames each phase drew.
class OverlayWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr QSize compactSize{262, 82};
    static constexpr QSize reviewingSize{492, 390};
    static constexpr int bottomMargin = 28;
    static constexpr int showDurationMs = 160;
    static constexpr int hideDurationMs = 120;
    static constexpr double showDrop = 5;
    static constexpr double hideDrop = 4;
    static inline const QString windowTitle = QStringLiteral("Orivox overlay");

    explicit OverlayWindowController(QQmlEngine& engine, QObject* parent = nullptr);
    ~OverlayWindowController() override;

    // A PhaseKind value (Orivox.Core).
    void setPhase(orivox::PhaseKind::Kind phaseKind);

    [[nodiscard]] QQuickWindow* window() const { return m_window.get(); }
    [[nodiscard]] QQuickItem* panel() const { return m_panel; }
    // Whether it is showing or fading in (not fading out or hidden).
    [[nodiscard]] bool isShown() const { return m_shown; }
    [[nodiscard]] bool composited() const { return m_composited; }

    // The panel's size for a phase with the capsule at its narrowest; a long key hint
    // widens the compact panel (panelSizeNow()).
    [[nodiscard]] static QSize panelSize(orivox::PhaseKind::Kind phaseKind);
    // The size the panel has now: the card's, or the capsule's as wide as its hint needs.
    [[nodiscard]] QSize panelSizeNow() const;
    // Where a panel of `size` goes on a screen with this available area.
    [[nodiscard]] static QRect placement(QSize size, const QRect& available);
    // Whether a compositing manager runs on the display (always true off X11).
    [[nodiscard]] static bool compositorRuns();
    // Whether the window manager blurs behind windows that ask (false off X11).
    [[nodiscard]] static bool blurBehindOffered();
    // The capsule's shape in the compact panel, as the blur region and the window's cut.
    [[nodiscard]] static QRegion capsuleRegion(qreal devicePixelRatio,
                                               int panelWidth = compactSize.width());
    // What the window is cut to where no compositor draws translucency: the capsule, or
    // while reviewing the card's rounded shape (with the capsule that fades out under it),
    // as they are laid out now, in the window's coordinates.
    [[nodiscard]] QRegion shapeWithoutCompositor() const;

Q_SIGNALS:
    // The window was unmapped at the end of a fade-out.
    void hidden();

private Q_SLOTS:
    void panelWidthChanged();
    void reshape();
    void frameSwappedForResize();
    void cardVisibilityChanged();

private:
    void show();
    void hide();
    void place();
    void applyPlacement(QSize size);
    void applyCompositing();
    void applyBlur();
    [[nodiscard]] QRegion capsuleInPanel(qreal devicePixelRatio) const;
    void setMotion(double opacity, double drop);
    void pointerScreenFound(QPoint topLeft);

    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_panel;
    QVariantAnimation m_fade;
    QPointer<QScreen> m_screen;
    std::unique_ptr<platform::PointerScreen> m_pointerScreen;
    PhaseKind::Kind m_phaseKind = PhaseKind::Idle;
    QSize m_placedSize;
    // Frames still to be presented at the old size before a resize is applied.
    int m_resizeFrames = 0;
    // A shrink waits for the card to fade out.
    bool m_shrinkPending = false;
    bool m_shown = false;
    bool m_composited = true;
    bool m_blurOffered = false;
    bool m_disabled = false;
    // Frame accounting for the debug messages; frames are presented on the render thread.
    std::atomic<bool> m_firstFramePending = false;
    std::atomic<int> m_frames = 0;
    QElapsedTimer m_phaseClock;
};

} // namespace orivox

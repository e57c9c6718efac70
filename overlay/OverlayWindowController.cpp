#include "OverlayWindowController.h"

#include "core/qml/DictationKeys.h"
#include "platform/desktop/PointerScreen.h"

#include <QCursor>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>
#include <QSurfaceFormat>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orivox {

namespace {
Q_LOGGING_CATEGORY(lcOverlay, "orivox.overlay.window", QtWarningMsg)

// The capsule inside the compact panel (CompactOverlay.capsuleRect): 6 in from the panel's
// edges, for the window's shape without a compositor.
constexpr qreal capsuleMargin = 6;

QEasingCurve showCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.25, 1.0), QPointF(1, 1));
    return curve;
}

QEasingCurve hideCurve() {
    // CSS "ease-in".
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
    return curve;
}
} // namespace

OverlayWindowController::OverlayWindowController(QQmlEngine& engine, QObject* parent)
    : QObject(parent), m_window(std::make_unique<QQuickWindow>()) {
    QSurfaceFormat format = m_window->format();
    format.setAlphaBufferSize(8);
    m_window->setFormat(format);
    m_window->setColor(Qt::transparent);
    m_window->setTitle(windowTitle);
    m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                       Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                       Qt::WindowTransparentForInput);
    m_window->resize(compactSize);
    connect(m_window.get(), &QQuickWindow::frameSwapped, this,
            &OverlayWindowController::frameSwappedForResize, Qt::QueuedConnection);
    m_disabled = qEnvironmentVariableIsSet("ORIVOX_NO_OVERLAY");
    // An X11 client on a Wayland desktop: the pointer's place comes from the compositor.
    if (QGuiApplication::platformName() == QLatin1String("xcb") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !m_disabled) {
        m_pointerScreen = std::make_unique<platform::PointerScreen>();
        if (m_pointerScreen->available()) {
            connect(m_pointerScreen.get(), &platform::PointerScreen::found, this,
                    &OverlayWindowController::pointerScreenFound);
        } else {
            m_pointerScreen.reset();
        }
    }
    if (lcOverlay().isDebugEnabled()) {
        connect(
            m_window.get(), &QQuickWindow::frameSwapped, this,
            [this] {
                if (m_firstFramePending.exchange(false)) {
                    qCDebug(lcOverlay) << "first frame";
                }
                m_frames.fetch_add(1, std::memory_order_relaxed);
            },
            Qt::DirectConnection);
    }

    // Loaded by its module's type name, never from a file path.
    QQmlComponent component(&engine);
    component.setData("import Orivox.Overlay\nOverlayPanel {}\n", QUrl());
    QObject* created = component.create();
    m_panel = qobject_cast<QQuickItem*>(created);
    if (!m_panel) {
        qWarning().noquote() << "the overlay panel did not load:" << component.errorString();
        delete created;
    } else {
        m_panel->setParent(m_window.get());
        m_panel->setParentItem(m_window->contentItem());
        m_panel->setSize(compactSize);
        m_panel->setVisible(false);
        // A long key hint widens the capsule once its texts have settled, after the phase
        // changed: the window follows, centred where it was.
        QQmlProperty(m_panel, QStringLiteral("wantedWidth"))
            .connectNotifySignal(this, SLOT(panelWidthChanged()));
        // The card takes its height once its texts have settled, and the capsule fades
        // out under it: the shape follows both.
        for (const char* name : {"intentCard", "compactOverlay"}) {
            if (QQuickItem* item = m_panel->findChild<QQuickItem*>(QLatin1String(name))) {
                connect(item, &QQuickItem::heightChanged, this, &OverlayWindowController::reshape);
                connect(item, &QQuickItem::visibleChanged, this, &OverlayWindowController::reshape);
            }
        }
        if (QQuickItem* card = m_panel->findChild<QQuickItem*>(QStringLiteral("intentCheckView"))) {
            connect(card, &QQuickItem::visibleChanged, this,
                    &OverlayWindowController::cardVisibilityChanged);
        }
    }

    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        // Showing rises from showDrop to 0; hiding sinks from 0 to hideDrop.
        if (m_shown) {
            setMotion(t, showDrop * (1 - t));
        } else {
            setMotion(1 - t, hideDrop * t);
        }
    });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        // A show during the fade-out has stopped it and started another; only a fade-out
        // that ran to its end while still wanted hidden unmaps.
        if (!m_shown) {
            if (m_panel) {
                m_panel->setVisible(false);
            }
            m_window->hide();
            qCDebug(lcOverlay) << "hidden";
            Q_EMIT hidden();
        }
    });
}

OverlayWindowController::~OverlayWindowController() {
    m_fade.stop();
    delete m_panel.data();
}

QSize OverlayWindowController::panelSize(PhaseKind::Kind phaseKind) {
    return phaseKind == PhaseKind::Reviewing ? reviewingSize : compactSize;
}

QSize OverlayWindowController::panelSizeNow() const {
    const QSize base = panelSize(m_phaseKind);
    if (m_phaseKind == PhaseKind::Reviewing || !m_panel) {
        return base;
    }
    const int wanted = int(std::ceil(m_panel->property("wantedWidth").toReal()));
    return QSize(std::max(base.width(), wanted), base.height());
}

QRect OverlayWindowController::placement(QSize size, const QRect& available) {
    const int x = available.x() + (available.width() - size.width()) / 2;
    const int y = available.y() + available.height() - bottomMargin - size.height();
    return {QPoint(x, y), size};
}

bool OverlayWindowController::compositorRuns() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) {
        return true;
    }
    Display* display = x11->display();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}

bool OverlayWindowController::blurBehindOffered() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) {
        return false;
    }
    Display* display = x11->display();
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom blur = XInternAtom(display, "_KDE_NET_WM_BLUR_BEHIND_REGION", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                           &type, &format, &count, &left, &data) != Success) {
        return false;
    }
    bool offered = false;
    if (data && type == XA_ATOM && format == 32) {
        // Format 32 comes as longs, whatever the width of a long.
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        offered = std::find(atoms, atoms + count, blur) != atoms + count;
    }
    if (data) {
        XFree(data);
    }
    return offered;
}

QRegion OverlayWindowController::capsuleRegion(qreal devicePixelRatio, int panelWidth) {
    const QRectF capsuleArea(capsuleMargin, capsuleMargin, panelWidth - 2 * capsuleMargin,
                             compactSize.height() - 2 * capsuleMargin);
    const QRectF area(capsuleArea.topLeft() * devicePixelRatio,
                      capsuleArea.size() * devicePixelRatio);
    QPainterPath capsule;
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    return QRegion(capsule.toFillPolygon().toPolygon());
}

void OverlayWindowController::setPhase(PhaseKind::Kind phaseKind) {
    if (m_disabled) {
        return;
    }
    const PhaseKind::Kind previous = m_phaseKind;
    if (lcOverlay().isDebugEnabled() && m_shown) {
        qCDebug(lcOverlay).nospace() << "phase " << previous << " drew " << m_frames.exchange(0)
                                     << " frames in " << m_phaseClock.restart() << " ms";
    }
    m_phaseKind = phaseKind;
    if (phaseKind == PhaseKind::Idle) {
        hide();
        return;
    }
    if (!m_shown) {
        show();
    } else if (panelSizeNow() != m_placedSize) {
        place();
        applyCompositing();
    }
}

void OverlayWindowController::show() {
    const bool mapped = m_window->isVisible();
    m_shown = true;
    m_fade.stop();
    if (!mapped) {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        m_screen = screen ? screen : QGuiApplication::primaryScreen();
        if (m_pointerScreen) {
            m_pointerScreen->ask();
        }
        m_composited = compositorRuns();
        m_blurOffered = m_composited && blurBehindOffered();
        if (m_panel) {
            m_panel->setProperty("composited", m_composited);
        }
        // Drops at once, then rises while it fades in.
        setMotion(0, showDrop);
        m_firstFramePending = true;
        m_frames = 0;
        m_phaseClock.start();
        qCDebug(lcOverlay) << "showing";
        // The capsule's width follows its texts, which it otherwise takes a frame later:
        // mapped before, a long key hint would first show in the narrow capsule.
        if (auto* content = m_panel
                                ? m_panel->findChild<QQuickItem*>(QStringLiteral("overlayContent"))
                                : nullptr) {
            QMetaObject::invokeMethod(content, "takeInputs");
        }
    }
    place();
    applyCompositing();
    if (m_panel) {
        m_panel->setVisible(true);
    }
    if (!mapped) {
        m_window->show();
    }
    // From wherever a fade-out had got to.
    const double opacity = m_panel ? m_panel->opacity() : 0;
    m_fade.setEasingCurve(showCurve());
    m_fade.setDuration(showDurationMs);
    m_fade.setStartValue(opacity);
    m_fade.start();
}

void OverlayWindowController::hide() {
    if (!m_shown) {
        return;
    }
    m_shown = false;
    m_fade.stop();
    if (!m_window->isVisible()) {
        return;
    }
    m_fade.setEasingCurve(hideCurve());
    m_fade.setDuration(hideDurationMs);
    m_fade.setStartValue(0.0);
    m_fade.start();
}

void OverlayWindowController::reshape() {
    if (m_shown && !m_composited) {
        m_window->setMask(shapeWithoutCompositor());
    }
}

void OverlayWindowController::panelWidthChanged() {
    if (m_shown && m_phaseKind != PhaseKind::Reviewing && panelSizeNow() != m_placedSize) {
        place();
        applyCompositing();
    }
}

void OverlayWindowController::place() {
    const QSize size = panelSizeNow();
    m_placedSize = size;
    // Shrinking at once would squeeze the card still fading out into the capsule's window,
    // and keep until the next frame the bottom of what was drawn for the larger panel: the
    // panel keeps its size until the card has gone and a frame without it is on the
    // screen, with the capsule at its bottom centre; then the window shrinks around it.
    if (m_window->isVisible() && m_panel &&
        (size.height() < m_panel->height() || size.width() < m_panel->width())) {
        m_shrinkPending = true;
        cardVisibilityChanged();
        return;
    }
    // Growing, X keeps the window's old pixels at its top left until the panel has drawn
    // at the new size (a redirected window whatever its bit gravity), which drew the
    // capsule there for a frame: an empty frame is presented first, so what X keeps is
    // nothing.
    if (m_window->isVisible() && m_panel && size != m_panel->size().toSize()) {
        m_window->contentItem()->setOpacity(0);
        m_resizeFrames = 2;
        m_window->update();
        return;
    }
    applyPlacement(size);
}

void OverlayWindowController::cardVisibilityChanged() {
    const auto* card =
        m_panel ? m_panel->findChild<QQuickItem*>(QStringLiteral("intentCheckView")) : nullptr;
    if (m_shrinkPending && (!card || !card->isVisible())) {
        m_shrinkPending = false;
        m_resizeFrames = 2;
        m_window->update();
    }
}

void OverlayWindowController::frameSwappedForResize() {
    if (m_resizeFrames > 0 && --m_resizeFrames == 0) {
        applyPlacement(m_placedSize);
        applyCompositing();
    } else if (m_resizeFrames > 0) {
        m_window->update();
    }
}

void OverlayWindowController::pointerScreenFound(QPoint topLeft) {
    if (!m_shown) {
        return;
    }
    QScreen* found = nullptr;
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen->geometry().topLeft() == topLeft) {
            found = screen;
        }
    }
    if (found && found != m_screen) {
        // Answered within a few milliseconds of the show, while the panel is still fading in
        // from nothing: the move is not seen.
        m_screen = found;
        place();
    }
}

void OverlayWindowController::applyPlacement(QSize size) {
    m_shrinkPending = false;
    m_resizeFrames = 0;
    m_window->contentItem()->setOpacity(1);
    QScreen* screen = m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
    if (screen) {
        m_window->setScreen(screen);
        m_window->setGeometry(placement(size, screen->availableGeometry()));
    } else {
        m_window->resize(size);
    }
    if (m_panel) {
        m_panel->setSize(size);
    }
}

namespace {
// A rounded rectangle of the panel as the window's shape.
QRegion roundedRegion(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}
} // namespace

QRegion OverlayWindowController::capsuleInPanel(qreal devicePixelRatio) const {
    // At the panel's bottom centre: until a shrink is applied the panel is larger.
    const QSizeF panel = m_panel ? m_panel->size() : QSizeF(m_placedSize);
    const QPointF offset((panel.width() - m_placedSize.width()) / 2,
                         panel.height() - m_placedSize.height());
    return capsuleRegion(devicePixelRatio, m_placedSize.width())
        .translated((offset * devicePixelRatio).toPoint());
}

QRegion OverlayWindowController::shapeWithoutCompositor() const {
    if (m_phaseKind != PhaseKind::Reviewing || !m_panel) {
        return capsuleInPanel(1);
    }
    QRegion shape;
    if (const auto* card = m_panel->findChild<QQuickItem*>(QStringLiteral("intentCard"))) {
        const QRectF rect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        const qreal scale = card->width() > 0 ? rect.width() / card->width() : 1;
        shape += roundedRegion(rect, card->property("radius").toReal() * scale);
    }
    if (const auto* compact = m_panel->findChild<QQuickItem*>(QStringLiteral("compactOverlay"));
        compact && compact->isVisible()) {
        const QRectF capsule = compact->mapRectToScene(compact->property("capsuleRect").toRectF());
        shape += roundedRegion(capsule, capsule.height() / 2);
    }
    return shape;
}

void OverlayWindowController::applyCompositing() {
    applyBlur();
    if (m_composited) {
        m_window->setMask(QRegion());
        return;
    }
    // Outside its shapes the window would show black: cut it to them, the card as the
    // capsule.
    m_window->setMask(shapeWithoutCompositor());
}

void OverlayWindowController::applyBlur() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) {
        return;
    }
    Display* display = x11->display();
    const auto window = Window(m_window->winId());
    const Atom property = XInternAtom(display, "_KDE_NET_WM_BLUR_BEHIND_REGION", False);
    // Only the translucent capsule: the card is all but opaque, and a blur over the panel's
    // shadow margin would show as a box around it.
    if (!m_blurOffered || m_phaseKind == PhaseKind::Reviewing) {
        XDeleteProperty(display, window, property);
        XFlush(display);
        return;
    }
    // x, y, width, height of each rectangle, in the window's pixels; format 32 is sent as longs.
    std::vector<long> rects;
    for (const QRect& r : capsuleInPanel(m_window->devicePixelRatio())) {
        rects.insert(rects.end(), {r.x(), r.y(), r.width(), r.height()});
    }
    XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(rects.data()), int(rects.size()));
    XFlush(display);
}

void OverlayWindowController::setMotion(double opacity, double drop) {
    if (m_panel) {
        m_panel->setOpacity(opacity);
        m_panel->setY(drop);
    }
}

} // namespace orivox

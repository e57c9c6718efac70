// orivox-render-icon <folder> <size>…: draws OrivoxMark (Orivox.Brand) at each size and
// saves it as <folder>/app.orivox.Orivox-<size>.png with its transparent corners. Run at
// build time, without a display: the offscreen platform with Qt Quick's software renderer.
// Sizes below 64 pixels are drawn here on the pixel grid instead (see pixelFittedMark).
#include "overlay/brand/OrivoxPalette.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)

namespace {

using orivox::OrivoxPalette;

// Below this size the mark's proportions put bars and gaps of about a pixel at fractional
// positions, and the icon blurs into one bar and a smudge.
constexpr int smallestScaledSize = 64;

// The nearest whole number of the given parity (0 even, 1 odd), so that a bar centres on
// the same pixel row as the bubble it sits in.
int roundToParity(double value, int parity) {
    const int below = int(std::floor(value));
    const int candidate = (below % 2 == parity) ? below : below - 1;
    return value - candidate > 1 ? candidate + 2 : candidate;
}

// The mark redrawn for a small icon: the same tile, bubble and five bars, but every bar,
// every gap and the bubble's straight edges on whole pixels, bars and gaps at least a pixel
// wide, and the bubble wide enough to show pearl on both sides of the row. Off centre by at
// most half a pixel where the row's width and the icon's differ in parity.
QImage pixelFittedMark(int size) {
    const double s = size;
    const int bar = std::max(1, int(std::lround(0.052 * s)));
    const int gap = std::max(1, int(std::lround(0.045 * s)));
    const int row = 5 * bar + 4 * gap;
    // The body keeps the row's parity, so the row sits in it with equal margins.
    int bodyWidth = std::max(int(std::lround(0.554 * s)), row + 2);
    bodyWidth += (bodyWidth - row) % 2;
    const int bodyHeight = std::max(int(std::lround(0.442 * s)), 9);
    const int bodyLeft = (size - bodyWidth) / 2;
    const int bodyTop = int(std::lround(0.457 * s - bodyHeight / 2.0));
    const QRectF body(bodyLeft, bodyTop, bodyWidth, bodyHeight);

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const double corner = 0.27 * s;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, s, s), corner, corner);
    QLinearGradient shade(0, 0, s, s);
    shade.setColorAt(0, QColor::fromRgbF(0.12f, 0.11f, 0.13f));
    shade.setColorAt(1, QColor::fromRgbF(0.035f, 0.037f, 0.043f));
    painter.fillPath(tile, shade);
    // The rim as one pixel inside the tile's edge: half a pixel outside would be cut off.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
    painter.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), corner - 0.5, corner - 0.5);
    painter.setPen(Qt::NoPen);

    // The bubble: its body, and the tail pointing down-left from its bottom edge, placed as
    // in the scalable mark (body 0.08…0.92 of the bubble's width, tail 0.44…0.61, tip 0.4).
    QPainterPath bubble;
    const double bodyRadius = std::max(1.0, 0.08 * s);
    bubble.addRoundedRect(body, bodyRadius, bodyRadius);
    const auto across = [&](double fraction) {
        return body.left() + (fraction - 0.08) / 0.84 * body.width();
    };
    QPainterPath tail;
    tail.moveTo(across(0.44), body.bottom() - 0.5);
    tail.lineTo(across(0.61), body.bottom() - 0.5);
    tail.lineTo(across(0.4), body.bottom() + std::max(2.0, 0.17 / 0.67 * body.height()));
    tail.closeSubpath();
    painter.fillPath(bubble.united(tail), OrivoxPalette::orbPearl());

    // The bars as whole-pixel rectangles, centred in the body; each keeps a pearl pixel
    // above and below.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int parity = bodyHeight % 2;
    const int tallest = std::min(roundToParity(0.38 * s, parity), bodyHeight - 2);
    const std::array<double, 5> heights{0.16, 0.27, 0.38, 0.27, 0.16};
    for (int i = 0; i < 5; ++i) {
        const int height = std::clamp(roundToParity(heights[i] * s, parity), 2, tallest);
        const int left = bodyLeft + (bodyWidth - row) / 2 + i * (bar + gap);
        const int top = bodyTop + (bodyHeight - height) / 2;
        painter.fillRect(QRect(left, top, bar, height),
                         i == 2 ? OrivoxPalette::accent() : OrivoxPalette::orbGraphite());
    }
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage render(QQmlEngine& engine, int size) {
    QQuickWindow window;
    // The corners outside the rounded tile stay transparent only with an alpha channel.
    QSurfaceFormat format = window.format();
    format.setAlphaBufferSize(8);
    window.setFormat(format);
    window.setColor(Qt::transparent);
    window.resize(size, size);
    QQmlComponent component(&engine);
    component.setData(
        QStringLiteral("import Orivox.Brand\nOrivoxMark { size: %1 }\n").arg(size).toUtf8(),
        QUrl());
    std::unique_ptr<QQuickItem> mark(qobject_cast<QQuickItem*>(component.create()));
    if (!mark) {
        std::fprintf(stderr, "orivox-render-icon: %s\n", qPrintable(component.errorString()));
        return {};
    }
    mark->setParentItem(window.contentItem());
    window.show();
    // After a first frame, so that every item has been laid out and polished.
    {
        QEventLoop frame;
        QObject::connect(&window, &QQuickWindow::frameSwapped, &frame, &QEventLoop::quit);
        QTimer::singleShot(5000, &frame, &QEventLoop::quit);
        frame.exec();
    }
    // The item alone, drawn into an image of its own: the window's backing store would be
    // opaque.
    const QSharedPointer<QQuickItemGrabResult> grab = mark->grabToImage(QSize(size, size));
    if (!grab) {
        return {};
    }
    QEventLoop loop;
    QObject::connect(grab.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return grab->image().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: orivox-render-icon <folder> <size>...\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    QDir().mkpath(folder.path());
    QQmlEngine engine;
    for (const QString& argument : arguments.mid(2)) {
        const int size = argument.toInt();
        QImage image;
        if (size >= smallestScaledSize) {
            image = render(engine, size);
        } else if (size > 0) {
            image = pixelFittedMark(size);
        }
        const QString path = folder.filePath(QStringLiteral("app.orivox.Orivox-%1.png").arg(size));
        if (image.isNull() || image.size() != QSize(size, size) || !image.save(path)) {
            std::fprintf(stderr, "orivox-render-icon: cannot draw %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

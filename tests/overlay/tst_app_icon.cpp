// The application icon as the build draws it (app/render_icon_main.cpp), read back from the
// PNG files that are installed into hicolor: at the small sizes a panel, a task switcher or a
// file manager's list shows, the five level bars must stand apart as crisp columns.
#include "PixelChecks.h"
#include "overlay/brand/OrivoxPalette.h"

#include <QImage>
#include <QList>
#include <QTest>

using namespace orivox;
using namespace orivox::test;

namespace {

// What a pixel of the bubble's row shows, drawn on the pixel grid: pearl, ink (a graphite or
// accent bar), or neither (a pixel a bar's edge blurred into the pearl).
enum class Ink { pearl, graphite, accent, blurred, outside };

Ink classify(const QColor& colour) {
    if (colour.alpha() < 255)
        return Ink::outside;
    const Rgb c = rgb(colour);
    // A shade of 20/255 either way still reads as the colour; the blur at a bar's edge that
    // falls between pixels is about halfway.
    constexpr double near = 20.0 / 255;
    if (distance(c, rgb(OrivoxPalette::orbPearl())) <= near)
        return Ink::pearl;
    if (distance(c, rgb(OrivoxPalette::orbGraphite())) <= near)
        return Ink::graphite;
    if (distance(c, rgb(OrivoxPalette::accent())) <= near)
        return Ink::accent;
    return Ink::blurred;
}

struct Bar {
    int left = 0;
    int width = 0;
    Ink ink = Ink::graphite;
};

// The bars along row y: the runs of ink between the first and the last pearl pixel. Empty
// when a pixel in between is neither pearl nor ink.
QList<Bar> barsAlong(const QImage& image, int y, QString* profile) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (classify(image.pixelColor(x, y)) == Ink::pearl) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    QList<Bar> bars;
    if (first < 0)
        return bars;
    for (int x = first; x <= last; ++x) {
        const Ink ink = classify(image.pixelColor(x, y));
        *profile += QStringLiteral("%1 ").arg(int(ink));
        if (ink == Ink::pearl)
            continue;
        if (ink != Ink::graphite && ink != Ink::accent)
            return {};
        if (!bars.isEmpty() && bars.back().left + bars.back().width == x && bars.back().ink == ink)
            ++bars.back().width;
        else
            bars.append({x, 1, ink});
    }
    return bars;
}

// How many rows of ink a bar's column has, around row y.
int columnHeight(const QImage& image, int x, int y) {
    const auto inked = [&](int row) {
        const Ink ink = classify(image.pixelColor(x, row));
        return ink == Ink::graphite || ink == Ink::accent;
    };
    int top = y;
    while (top > 0 && inked(top - 1))
        --top;
    int bottom = y;
    while (bottom + 1 < image.height() && inked(bottom + 1))
        ++bottom;
    return bottom - top + 1;
}

} // namespace

class TestAppIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void smallSizesShowFiveCrispBars_data();
    void smallSizesShowFiveCrispBars();
};

void TestAppIcon::smallSizesShowFiveCrispBars_data() {
    QTest::addColumn<int>("size");
    for (const int size : {16, 24, 32, 48})
        QTest::addRow("%d px", size) << size;
}

void TestAppIcon::smallSizesShowFiveCrispBars() {
    QFETCH(int, size);
    QImage image(QStringLiteral(ORIVOX_ICON_DIR "/app.orivox.Orivox-%1.png").arg(size));
    QVERIFY2(!image.isNull(), "the build draws the icon");
    QCOMPARE(image.size(), QSize(size, size));
    image = image.convertToFormat(QImage::Format_ARGB32);

    // A rounded tile: transparent corners, an opaque middle.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(size - 1, size - 1).alpha(), 0);
    QCOMPARE(image.pixelColor(size / 2, size / 2).alpha(), 255);

    // Some row through the bubble crosses five bars of ink, each with pearl on both sides
    // and nothing blurred between them, the middle one in the accent colour.
    QString profiles;
    for (int y = 0; y < size; ++y) {
        QString profile;
        const QList<Bar> bars = barsAlong(image, y, &profile);
        profiles += QStringLiteral("\nrow %1: %2").arg(y).arg(profile);
        if (bars.size() != 5)
            continue;
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(bars[i].ink, i == 2 ? Ink::accent : Ink::graphite);
            QCOMPARE(bars[i].width, bars[0].width);
        }
        // Evenly spaced, and the outer bars rise to the middle one.
        for (int i = 1; i < 5; ++i)
            QCOMPARE(bars[i].left - bars[i - 1].left, bars[1].left - bars[0].left);
        int heights[5];
        for (int i = 0; i < 5; ++i)
            heights[i] = columnHeight(image, bars[i].left, y);
        QCOMPARE(heights[0], heights[4]);
        QCOMPARE(heights[1], heights[3]);
        QVERIFY2(heights[0] < heights[1] && heights[1] < heights[2],
                 qPrintable(QStringLiteral("bar heights %1 %2 %3")
                                .arg(heights[0])
                                .arg(heights[1])
                                .arg(heights[2])));
        return;
    }
    QFAIL(qPrintable(QStringLiteral("no row shows five distinct bars (0 pearl, 1 graphite, "
                                    "2 accent, 3 blurred):") +
                     profiles));
}

QTEST_APPLESS_MAIN(TestAppIcon)
#include "tst_app_icon.moc"

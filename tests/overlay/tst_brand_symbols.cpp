// The symbol table: every symbol name the views use draws a real glyph of the packaged icon
// font, and an unknown name is drawn visibly wrong and reported.
#include "overlay/brand/Symbols.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>

using namespace orivox;
using symbols::Frame;

namespace {

// Every symbol name the product's views show.
const QStringList namesInUse = {
    QStringLiteral("bolt.fill"),
    QStringLiteral("checkmark"),
    QStringLiteral("checkmark.circle.fill"),
    QStringLiteral("checkmark.message"),
    QStringLiteral("checkmark.message.fill"),
    QStringLiteral("checkmark.shield"),
    QStringLiteral("chevron.up.chevron.down"),
    QStringLiteral("circle"),
    QStringLiteral("circle.dashed"),
    QStringLiteral("cursorarrow.click"),
    QStringLiteral("cursorarrow.motionlines"),
    QStringLiteral("ellipsis.circle.fill"),
    QStringLiteral("exclamationmark.circle"),
    QStringLiteral("exclamationmark.circle.fill"),
    QStringLiteral("gearshape"),
    QStringLiteral("hand.tap"),
    QStringLiteral("key.fill"),
    QStringLiteral("key.horizontal"),
    QStringLiteral("lock.shield.fill"),
    QStringLiteral("mic.fill"),
    QStringLiteral("questionmark.circle"),
    QStringLiteral("sparkles"),
    QStringLiteral("wand.and.sparkles"),
    QStringLiteral("waveform"),
    QStringLiteral("waveform.circle"),
    QStringLiteral("waveform.circle.fill"),
};

// The icon names and code points the package itself lists.
QHash<QString, char16_t> packagedCodePoints() {
    QFile file(
        QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, char16_t> result;
    static const QRegularExpression line(QStringLiteral("\"([a-z0-9_]+)\": ([0-9a-f]{4,5}),"));
    for (auto it = line.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();) {
        const auto match = it.next();
        result.insert(match.captured(1), char16_t(match.captured(2).toUInt(nullptr, 16)));
    }
    return result;
}

bool inked(const QImage& image, QPointF em) {
    const QPoint at = (em * image.width() / 24).toPoint();
    return qAlpha(image.pixel(at)) > 200;
}

bool clear(const QImage& image, QPointF em) {
    const QPoint at = (em * image.width() / 24).toPoint();
    return qAlpha(image.pixel(at)) < 40;
}

int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

} // namespace

class TestBrandSymbols : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyNameInUseHasARealGlyph_data();
    void everyNameInUseHasARealGlyph();
    void tableHoldsExactlyTheNamesInUse();
    void framesHoldTheirGlyph_data();
    void framesHoldTheirGlyph();
    void unknownNameIsDrawnAsPlaceholderAndReportedOnce();
    void qmlGlyphIsTheFontCharacter();
};

void TestBrandSymbols::everyNameInUseHasARealGlyph_data() {
    QTest::addColumn<QString>("name");
    for (const QString& name : namesInUse)
        QTest::newRow(qPrintable(name)) << name;
}

void TestBrandSymbols::everyNameInUseHasARealGlyph() {
    QFETCH(QString, name);
    const symbols::Entry* entry = symbols::find(name);
    QVERIFY2(entry, "not in the table");

    // The code point is the one the package gives for the icon the table names, and the font
    // has a drawing for it (no missing-glyph box).
    static const QHash<QString, char16_t> packaged = packagedCodePoints();
    QVERIFY2(!packaged.isEmpty(), "the package's code point list is missing");
    const QRawFont font(symbols::fontFile(), 48);
    QVERIFY2(font.isValid(), qPrintable(symbols::fontFile()));
    QList<std::pair<QString, char16_t>> glyphs = {{entry->materialName, entry->codePoint}};
    if (entry->frame != Frame::None)
        glyphs.append(
            {symbols::frameMaterialName(entry->frame), symbols::frameCodePoint(entry->frame)});
    for (const auto& [materialName, codePoint] : glyphs) {
        QVERIFY2(packaged.contains(materialName), qPrintable(materialName));
        QCOMPARE(int(packaged.value(materialName)), int(codePoint));
        QVERIFY(font.supportsCharacter(QChar(codePoint)));
        const QList<quint32> indexes = font.glyphIndexesForString(QString(QChar(codePoint)));
        QCOMPARE(indexes.size(), 1);
        QVERIFY(indexes.front() != 0);
        QVERIFY(!font.pathForGlyph(indexes.front()).isEmpty());
    }

    // Drawn, it covers a fair part of its square, and is not the placeholder.
    const QImage image = symbols::image(name, 48, Qt::black);
    const QString output = QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/symbols");
    QDir().mkpath(output);
    image.save(QStringLiteral("%1/%2.png").arg(output, name));
    QCOMPARE(image.size(), QSize(48, 48));
    QVERIFY2(inkedPixels(image) > 48 * 48 / 20, qPrintable(QString::number(inkedPixels(image))));
    QImage placeholder(48, 48, QImage::Format_ARGB32_Premultiplied);
    placeholder.fill(Qt::transparent);
    {
        QPainter painter(&placeholder);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(symbols::placeholderPath(QRectF(0, 0, 48, 48)), Qt::black);
    }
    QVERIFY(image != placeholder);
}

void TestBrandSymbols::tableHoldsExactlyTheNamesInUse() {
    QStringList names;
    for (const symbols::Entry& entry : symbols::table())
        names.append(QString(entry.name));
    // Sorted (find() relies on it) and the same names as in use, no stale ones.
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(names, sorted);
    QCOMPARE(names, namesInUse);
}

void TestBrandSymbols::framesHoldTheirGlyph_data() {
    // Points in the icon's 24-unit grid: on the framed glyph, between it and its frame, on
    // the frame. The waveform's middle bar spans 2…22 and shrinks to 6.4…17.6 in its frame;
    // the ring is 2 units wide; the check's long arm crosses (13.6, 10) once framed.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPointF>("onGlyph");
    QTest::addColumn<QPointF>("between");
    QTest::addColumn<QPointF>("onFrame");
    QTest::addColumn<bool>("cutOut");
    QTest::newRow("ring") << "waveform.circle" << QPointF(12, 12) << QPointF(12, 5.2)
                          << QPointF(12, 3) << false;
    QTest::newRow("disc") << "waveform.circle.fill" << QPointF(12, 12) << QPointF(12, 5.2)
                          << QPointF(12, 3) << true;
    QTest::newRow("bubble") << "checkmark.message" << QPointF(13.6, 10) << QPointF(6, 14)
                            << QPointF(3, 10) << false;
    QTest::newRow("filled bubble") << "checkmark.message.fill" << QPointF(13.6, 10)
                                   << QPointF(6, 14) << QPointF(3, 10) << true;
}

// A framed glyph is drawn inside an outlined frame, or cut out of a filled one.
void TestBrandSymbols::framesHoldTheirGlyph() {
    QFETCH(QString, name);
    QFETCH(QPointF, onGlyph);
    QFETCH(QPointF, between);
    QFETCH(QPointF, onFrame);
    QFETCH(bool, cutOut);
    const QImage image = symbols::image(name, 96, Qt::black);
    QVERIFY(inked(image, onFrame));
    if (cutOut) {
        QVERIFY(clear(image, onGlyph));
        QVERIFY(inked(image, between));
    } else {
        QVERIFY(inked(image, onGlyph));
        QVERIFY(clear(image, between));
    }
}

void TestBrandSymbols::unknownNameIsDrawnAsPlaceholderAndReportedOnce() {
    const QRegularExpression warning(QStringLiteral("unknown symbol name no\\.such\\.symbol"));
    QTest::ignoreMessage(QtWarningMsg, warning);
    const QImage image = symbols::image(u"no.such.symbol", 48, Qt::black);
    // Visible: the crossed square, ink at its corners and its centre.
    QVERIFY(inked(image, QPointF(12, 12)));
    QVERIFY(inked(image, QPointF(4, 4)));
    QVERIFY(inked(image, QPointF(20, 20)));
    QVERIFY(clear(image, QPointF(12, 6)));
    QVERIFY(!symbols::find(u"no.such.symbol"));

    // Said once per name, not on every repaint.
    QTest::failOnWarning(warning);
    const QImage again = symbols::image(u"no.such.symbol", 48, Qt::black);
    QCOMPARE(again, image);
    const SymbolTable table;
    QVERIFY(table.glyph(QStringLiteral("no.such.symbol")).isEmpty());
    QVERIFY(!table.contains(QStringLiteral("no.such.symbol")));
}

void TestBrandSymbols::qmlGlyphIsTheFontCharacter() {
    const SymbolTable table;
    QCOMPARE(table.glyph(QStringLiteral("mic.fill")), QString(QChar(u'\ue029')));
    QVERIFY(table.contains(QStringLiteral("mic.fill")));
    // The family text drawing needs, loaded from the package's file.
    QCOMPARE(SymbolTable::fontFamily(), QStringLiteral("Material Icons"));
    const QFont font(SymbolTable::fontFamily());
    QVERIFY(QFontMetrics(font).inFont(QChar(u'\ue029')));
}

QTEST_MAIN(TestBrandSymbols)
#include "tst_brand_symbols.moc"

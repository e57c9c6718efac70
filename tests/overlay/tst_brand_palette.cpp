// The palette as views read it: each colour by name from QML, with the brand's values.
#include "overlay/brand/OrivoxPalette.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Each data row names one palette property; a small QML object binds its own colour property to
// it, and the test reads that back through the meta-object system. Qt Test calls colours_data()
// first, then colours() once per row, each time with a fresh engine.
Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)

class TestBrandPalette : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void colours_data();
    void colours();
};

void TestBrandPalette::colours_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("expected"); // sRGB
    // Alpha defaults to opaque; only the border row passes its own.
    const auto rgb = [](float r, float g, float b, float a = 1) {
        return QColor::fromRgbF(r, g, b, a);
    };
    QTest::newRow("background") << "background" << rgb(0.035f, 0.031f, 0.043f);
    QTest::newRow("surface") << "surface" << rgb(0.075f, 0.065f, 0.087f);
    QTest::newRow("surfaceRaised") << "surfaceRaised" << rgb(0.105f, 0.087f, 0.122f);
    QTest::newRow("border") << "border" << rgb(1, 1, 1, 0.075f);
    QTest::newRow("accent") << "accent" << rgb(0.52f, 0.38f, 0.65f);
    QTest::newRow("accentBright") << "accentBright" << rgb(0.76f, 0.67f, 0.83f);
    QTest::newRow("success") << "success" << rgb(0.46f, 0.66f, 0.54f);
    QTest::newRow("orbGraphite") << "orbGraphite" << rgb(0.1f, 0.105f, 0.115f);
    QTest::newRow("orbPearl") << "orbPearl" << rgb(0.91f, 0.9f, 0.86f);
}

void TestBrandPalette::colours() {
    QFETCH(QString, name);
    QFETCH(QColor, expected);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Orivox.Brand\n"
                                     "QtObject { property color value: OrivoxPalette.%1 }\n")
                          .arg(name)
                          .toUtf8(),
                      QUrl());
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    // The caller owns what create() returns; declared after the engine, it is destroyed before it.
    const std::unique_ptr<QObject> object(component.create());
    QVERIFY(object);
    const QColor actual = object->property("value").value<QColor>();
    // rgba64() converts other colour specs to RGB, so the comparison below would not notice a
    // different one.
    QCOMPARE(actual.spec(), QColor::Rgb);
    // Compares 16 bits per channel: 0.035 is stored as 2294, whereas rounding through 8 bits (9 of
    // 255) would give 2313 and fail.
    QCOMPARE(actual.rgba64(), expected.rgba64());
}

QTEST_MAIN(TestBrandPalette)
#include "tst_brand_palette.moc"

// The type designs the views name resolve to the packaged families meant for them, not to a
// fallback, in C++ and in QML.
#include "overlay/brand/OrivoxFonts.h"

#include <QFont>
#include <QFontInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)

using namespace orivox;

class TestBrandFonts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void designsResolveToTheirFamilies_data();
    void designsResolveToTheirFamilies();
};

void TestBrandFonts::designsResolveToTheirFamilies_data() {
    QTest::addColumn<QString>("design");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("fixedPitch");
    QTest::newRow("system") << "system" << fonts::system() << "Inter" << false;
    QTest::newRow("monospaced") << "monospaced" << fonts::monospaced() << "DejaVu Sans Mono"
                                << true;
    QTest::newRow("rounded") << "rounded" << fonts::rounded() << "Quicksand" << false;
}

void TestBrandFonts::designsResolveToTheirFamilies() {
    QFETCH(QString, design);
    QFETCH(QString, family);
    QFETCH(QString, expected);
    QFETCH(bool, fixedPitch);
    QCOMPARE(family, expected);

    // What Qt really draws with, at the weights the views use.
    for (const QFont::Weight weight :
         {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        QFont font(family);
        font.setPixelSize(13);
        font.setWeight(weight);
        const QFontInfo info(font);
        QCOMPARE(info.family(), expected);
        QCOMPARE(info.fixedPitch(), fixedPitch);
    }

    // The QML singleton names the same family, and a Text set to it draws in it.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Orivox.Brand\n"
                                     "Text { text: \"Aa\"; font.family: OrivoxFonts.%1 }\n")
                          .arg(design)
                          .toUtf8(),
                      QUrl());
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    const std::unique_ptr<QObject> text(component.create());
    QVERIFY(text);
    QCOMPARE(text->property("font").value<QFont>().family(), expected);
    QCOMPARE(QFontInfo(text->property("font").value<QFont>()).family(), expected);
}

QTEST_MAIN(TestBrandFonts)
#include "tst_brand_fonts.moc"

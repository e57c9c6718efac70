// Text that comes from outside (the speech service, the keyring, the settings file, the user)
// shown by the overlay's capsule and intent check card: as it stands, never as markup. A
// transcript such as <img src="http://…"> must not make Orivox fetch that address, and
// <font size=6> must not push the status out of the capsule. Drawn on the test desktop.
#include "OverlayScene.h"
#include "tests/support/TestEnvironment.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace orivox::test;

namespace {

// What a hostile or unusual transcript may hold; `%1` is the local listener's port.
QList<std::pair<const char*, QString>> outsideTexts() {
    return {
        {"bold", u"<b>x</b> and more"_s},
        {"image", u"<img src=\"http://127.0.0.1:%1/p.png\"> look"_s},
        {"link", u"<a href=\"x\">y</a>"_s},
        {"entity", u"fish &amp; chips"_s},
        {"font size", u"<font size=6>BIG</font> words"_s},
        {"right to left", u"\u05e9\u05dc\u05d5\u05dd and \u0645\u0631\u062d\u0628\u0627"_s},
        {"zero width", u"a\u200bb\u200dc\ufeffd"_s},
        {"long word", QString(10000, u'w')},
    };
}

// Text's PlainText, as its textFormat property reads.
constexpr int plainText = 0;

// Every Text item below `root` (QML's Text is QQuickText, whose header is private).
QList<QQuickItem*> texts(QQuickItem* root) {
    QList<QQuickItem*> found;
    for (QQuickItem* item : root->findChildren<QQuickItem*>())
        if (item->inherits("QQuickText"))
            found.append(item);
    return found;
}

qreal number(const QQuickItem* item, const char* name) {
    return item->property(name).toReal();
}

} // namespace

class TestOutsideText : public QObject {
    Q_OBJECT

    QTcpServer m_listener;
    int m_connections = 0;

    QString withPort(const QString& text) const {
        return text.contains(u"%1"_s) ? text.arg(m_listener.serverPort()) : text;
    }

    // Shown literally: the text read back is the input, every text item of the view is
    // plain, and what it takes up is what the characters take, in its own font.
    static void checkShownAsItStands(QQuickItem* item, const QString& input) {
        QVERIFY(item);
        QCOMPARE(item->property("text").toString(), input);
        QCOMPARE(item->property("textFormat").toInt(), plainText);
        const QFontMetricsF metrics(item->property("font").value<QFont>());
        if (input.size() < 100) {
            // Markup would take far less room than its characters ("<b>x</b>" is drawn as
            // "x"), an entity less ("&amp;" as "&").
            const qreal advance = metrics.horizontalAdvance(input);
            QVERIFY2(item->implicitWidth() >= advance * 0.9 - 1,
                     qPrintable(u"%1 < %2"_s.arg(item->implicitWidth()).arg(advance)));
        }
        // No line taller than the item's own font makes it (<font size=6> would).
        const int lines = std::max(1, item->property("lineCount").toInt());
        const qreal height = number(item, "contentHeight");
        QVERIFY2(height <= lines * metrics.lineSpacing() * 1.25 + 1,
                 qPrintable(
                     u"%1 for %2 lines of %3"_s.arg(height).arg(lines).arg(metrics.lineSpacing())));
        // Nothing drawn past the item's sides.
        const qreal width = number(item, "contentWidth");
        QVERIFY2(width <= item->width() + 1,
                 qPrintable(u"%1 > %2"_s.arg(width).arg(item->width())));
    }

    void checkNoRequest() {
        // An image the text asked for would be fetched by now.
        QTest::qWait(700);
        QCOMPARE(m_connections, 0);
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_listener.listen(QHostAddress::LocalHost));
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
                ++m_connections;
                socket->close();
                socket->deleteLater();
            }
        });
    }

    void init() { m_connections = 0; }

    void capsule_data() {
        QTest::addColumn<QString>("text");
        for (const auto& [name, text] : outsideTexts())
            QTest::newRow(name) << text;
    }

    // A live transcript is the capsule's detail line; a failure's message is its status.
    void capsule() {
        QFETCH(QString, text);
        text = withPort(text);
        OverlayScene scene;
        LOAD_SCENE(scene,
                   u"CompactOverlay {\n"
                   "    phaseKind: PhaseKind.Failure; statusMessage: \"\"; detail: \"\"\n"
                   "    calmLevel: 0; speechPulse: 0; motionPhase: 0\n"
                   "    reduceMotion: false; composited: true\n}"_s,
                   QSize(262, 82));
        scene.view()->setProperty("statusMessage", text);
        scene.view()->setProperty("detail", text);
        QVERIFY(scene.renderFrames(2));
        checkShownAsItStands(scene.find(u"statusLine"_s), text);
        checkShownAsItStands(scene.find(u"detailLine"_s), text);
        for (QQuickItem* item : texts(scene.view()))
            QCOMPARE(item->property("textFormat").toInt(), plainText);
        checkNoRequest();
    }

    void card_data() { capsule_data(); }

    // The intent check's goal, requirements and gap come from the transcript.
    void card() {
        QFETCH(QString, text);
        text = withPort(text);
        OverlayScene scene;
        LOAD_SCENE(scene,
                   u"IntentCheckView {\n"
                   "    goal: \"\"; requirements: []\n"
                   "    potentialGap: \"\"; shortcut: \"Ctrl+Alt+Space\"\n}"_s,
                   QSize(492, 390));
        scene.view()->setProperty("goal", text);
        scene.view()->setProperty("requirements", QStringList{text, u"second"_s});
        scene.view()->setProperty("potentialGap", text);
        QVERIFY(scene.renderFrames(2));
        QQuickItem* goal = scene.find(u"goalSection"_s);
        QVERIFY(goal);
        QQuickItem* goalText = nullptr;
        for (QQuickItem* item : texts(goal))
            if (item->property("text").toString() == text)
                goalText = item;
        checkShownAsItStands(goalText, text);
        checkShownAsItStands(scene.find(u"requirementText"_s), text);
        checkShownAsItStands(scene.find(u"gapText"_s), text);
        for (QQuickItem* item : texts(scene.view()))
            QCOMPARE(item->property("textFormat").toInt(), plainText);
        checkNoRequest();
        scene.grab(u"card-outside-text"_s);
    }
};

QTEST_MAIN(TestOutsideText)
#include "tst_outside_text.moc"

// The windows' one button on the test desktop: every way a user presses it (pointer, Space,
// Return, Enter, a screen reader's press action) clicks it once while it is enabled and not at
// all while it is disabled, and a screen reader reads its text as its name.
#include "WindowScene.h"
#include "tests/support/TestEnvironment.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Drives one data-driven test over three button styles, five ways of pressing and both enabled
// states, 30 rows in all. Each row loads a fresh WindowScene with a button that counts its own
// clicks in QML, checks what accessibility reports of it, presses it once and compares the count.
// The plugin imports link in the static QML modules that the scene's import lines name.
Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_WindowsPlugin)

using namespace orivox::test;

namespace {

// Return is the main key and Enter the keypad's; Qt gives them different codes, so a button that
// handles one may miss the other.
enum class Press { Pointer, Space, Return, Enter, AccessiblePress };

} // namespace

// Lets the test table carry Press inside a QVariant, for addColumn and QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Press)

class TestButtonView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failure here keeps the rows from running at all, so none is tried on another platform
    // plugin than xcb.
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void pressesClickOnceWhileEnabled_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<Press>("press");
        QTest::addColumn<bool>("enabled");
        const QList<std::pair<const char*, Press>> presses = {
            {"pointer", Press::Pointer},
            {"space", Press::Space},
            {"return", Press::Return},
            {"enter", Press::Enter},
            {"accessible press", Press::AccessiblePress},
        };
        // Each entry is a line of QML for the button; the empty one leaves the style at its
        // default and is labelled "raised".
        const QStringList styles = {QStringLiteral("flat: true"),
                                    QStringLiteral("highlighted: true"), QString()};
        for (const QString& style : styles) {
            for (const auto& [name, press] : presses) {
                for (bool enabled : {true, false}) {
                    // Gives names such as "flat: true, space, disabled". The pointer from
                    // qPrintable lasts only until the end of this statement, which is long enough
                    // for addRow to format it.
                    QTest::addRow("%s, %s, %s", style.isEmpty() ? "raised" : qPrintable(style),
                                  name, enabled ? "enabled" : "disabled")
                        << style << press << enabled;
                }
            }
        }
    }

    void pressesClickOnceWhileEnabled() {
        QFETCH(QString, style);
        QFETCH(Press, press);
        QFETCH(bool, enabled);
        WindowScene scene;
        QVERIFY2(scene.load(QStringLiteral("OrivoxButton {\n"
                                           "    property int clicks: 0\n"
                                           "    x: 20; y: 20\n"
                                           "    text: \"Save the key\"\n"
                                           "    enabled: %1\n"
                                           "    %2\n"
                                           "    onClicked: clicks += 1\n"
                                           "}")
                                .arg(enabled ? u"true" : u"false", style),
                            QSize(240, 80)),
                 qPrintable(scene.error()));
        // The scene returns the root's first child, which is the button itself, so its clicks
        // property can be read directly.
        QQuickItem* button = scene.view();
        QVERIFY(button->width() > 40 && button->height() >= 20);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Save the key"));
        QCOMPARE(accessible->role(), QAccessible::Button);

        // Keys go to the item with active focus, so the button needs it first. A disabled item
        // cannot get it, hence the comparison with enabled: in those rows the key is sent to the
        // window with the button unfocused.
        if (press != Press::Pointer && press != Press::AccessiblePress) {
            button->forceActiveFocus(Qt::TabFocusReason);
            QCOMPARE(button->hasActiveFocus(), enabled);
        }
        switch (press) {
        case Press::Pointer: scene.click(scene.centreOf(button)); break;
        case Press::Space: QTest::keyClick(&scene.window(), Qt::Key_Space); break;
        case Press::Return: QTest::keyClick(&scene.window(), Qt::Key_Return); break;
        case Press::Enter: QTest::keyClick(&scene.window(), Qt::Key_Enter); break;
        case Press::AccessiblePress: {
            QAccessibleActionInterface* actions = accessible->actionInterface();
            QVERIFY(actions);
            // The action has to be on offer only while enabled, but it is invoked either way, to
            // show that a disabled button ignores it.
            if (enabled)
                QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
            actions->doAction(QAccessibleActionInterface::pressAction());
            break;
        }
        }
        // Give a second click (a press handled twice) the time to arrive.
        QTest::qWait(50);
        // Exactly one, so both a lost press and a doubled one fail the row.
        QCOMPARE(button->property("clicks").toInt(), enabled ? 1 : 0);
    }
};

// Supplies main(). The .moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TestButtonView)
#include "tst_button_view.moc"

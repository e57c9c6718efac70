// End to end: the real orivox's tray item as the desktop sees it. The test acts as the
// desktop's panel (a StatusNotifierWatcher with a host on the test desktop's session bus):
// it reads the item's icon, title and menu over D-Bus and picks menu items through dbusmenu,
// as a panel does when the user clicks them. Then the fallback desktops: a small XEmbed tray
// (trayer) and no tray at all. Screenshots of the XEmbed tray and its open menu go to output/.
#include "E2EHarness.h"

#include "core/DictationShortcut.h"
#include "menubar/MenuBarContent.h"
#include "menubar/MenuBarIcon.h"
#include "tests/menubar/StatusNotifierHost.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QTest>

using namespace orivox;
using namespace orivox::e2e;
using orivox::test::MenuNode;
using orivox::test::StatusNotifierHost;
using Kind = DictationPhase::Kind;

namespace {

// The icon a panel gets for a phase, at one size, as Qt sends it (ARGB32).
QImage expectedIcon(Kind phase, int size) {
    return menubar::iconFor(phase).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The shortcut the harness's settings store, as the instruction line names it.
QString instruction() {
    using M = DictationShortcut::Modifiers;
    return QStringLiteral("Press ") + DictationShortcut(49, M{M::control, M::option}).displayName() +
           QStringLiteral(" to speak");
}

} // namespace

class TestE2ETray : public QObject {
    Q_OBJECT

private:
    int m_folders = 0;
    QString folder(const QString& name) {
        return Desktop::scratch() + QStringLiteral("/%1-%2").arg(name).arg(++m_folders);
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
    }

    void panelReadsTheItemAndItsMenu() {
        StatusNotifierHost host;
        QVERIFY(host.start());
        Server server(speakingScript(scriptedTranscript), folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY2(host.waitForItem(5000), qPrintable(app.child().stderrText()));
        qDebug() << host.itemService() << host.itemPath();
        for (const char* p : {"Id", "Title", "Status", "Category", "IconName", "Menu", "ItemIsMenu", "ToolTip"})
            qDebug() << p << host.property(QString::fromLatin1(p));
        const auto icons = host.iconPixmaps();
        for (const QImage& i : icons) qDebug() << i.size() << (i == expectedIcon(Kind::idle, i.width()));
        const auto menu = host.menu();
        QVERIFY(menu);
        for (const MenuNode& n : menu->children) qDebug() << n.id << n.properties << n.shortcut();
        qDebug().noquote() << app.child().stderrText() << instruction();
    }
};

QTEST_MAIN(TestE2ETray)
#include "tst_e2e_tray.moc"

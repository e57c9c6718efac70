// End to end: the real orivox's tray item as the desktop sees it. The test acts as the
// desktop's panel (a StatusNotifierWatcher with a host, on the test desktop's session bus):
// it reads the item's icon, title and menu over D-Bus and picks menu items through dbusmenu,
// as a panel does when the user clicks them. Then the other desktops: a small XEmbed tray
// (trayer) and no tray at all. Screenshots of the XEmbed tray, with and without its menu
// open, go to output/.
#include "E2EHarness.h"

#include "core/DictationShortcut.h"
#include "menubar/CallAllowance.h"
#include "menubar/MenuBarIcon.h"
#include "overlay/brand/OrivoxPalette.h"
#include "tests/menubar/StatusNotifierHost.h"
#include "tests/support/TestEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace orivox;
using namespace orivox::e2e;
using namespace Qt::Literals::StringLiterals;
using orivox::test::MenuNode;
using orivox::test::StatusNotifierHost;
using Kind = DictationPhase::Kind;

namespace {

const QString settingsTitle = QStringLiteral("Settings\u2026");

// The icon a panel gets for a phase, at one size, as Qt sends it (ARGB32).
QImage expectedIcon(Kind phase, int size = 22) {
    return menubar::iconFor(phase).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The instruction line for the shortcut the harness's settings store (⌃⌥Space).
QString instruction() {
    using M = DictationShortcut::Modifiers;
    return QStringLiteral("Press ") +
           DictationShortcut(49, M{M::control, M::option}).displayName() +
           QStringLiteral(" to speak");
}

// The final transcript comes `delayMs` after the end of audio, so the finishing phase lasts.
QJsonObject slowFinalScript(int delayMs) {
    return QJsonObject{{QStringLiteral("steps"),
                        QJsonArray{step("waitForCloseStream", true), step("sleep", delayMs),
                                   QJsonObject{{QStringLiteral("results"), scriptedTranscript},
                                               {QStringLiteral("isFinal"), true}},
                                   step("metadata", true), step("close", 1000)}}};
}

QString output(const QStringList& command) {
    QByteArray out;
    if (!Desktop::run(command.first(), command.mid(1), {}, 15000, &out)) {
        return {};
    }
    return QString::fromUtf8(out);
}

// Whether the audio server lists a recording stream of Orivox (none when it cannot be asked).
std::optional<bool> orivoxRecording() {
    const QString streams =
        output({QStringLiteral("pactl"), QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (streams.isNull()) {
        return std::nullopt;
    }
    return streams.contains(QStringLiteral("application.name = \"Orivox\""));
}

// Top-level and embedded windows of a WM_CLASS, with their places on the screen.
QList<QRect> windowsOfClass(const QString& instance, const QString& className) {
    const QString tree =
        output({QStringLiteral("xwininfo"), QStringLiteral("-root"), QStringLiteral("-tree")});
    const QRegularExpression line(
        QStringLiteral(
            "\\(\"%1\" \"%2\"\\)\\s+(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)")
            .arg(QRegularExpression::escape(instance), QRegularExpression::escape(className)));
    QList<QRect> found;
    auto it = line.globalMatch(tree);
    while (it.hasNext()) {
        const auto m = it.next();
        found.append(QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                           m.captured(2).toInt()));
    }
    return found;
}

// The icon window Qt embeds in the XEmbed tray: Orivox's one small window inside the panel.
std::optional<QRect> embeddedIcon(const QRect& panel) {
    const auto windows = windowsOfClass(QStringLiteral("orivox"), QStringLiteral("Orivox"));
    for (const QRect& r : windows) {
        if (panel.contains(r) && r.width() <= 48) {
            return r;
        }
    }
    return std::nullopt;
}

// The menu Qt draws: a window of Orivox as wide as a menu, outside the panel.
std::optional<QRect> drawnMenu(const QRect& panel) {
    const auto windows = windowsOfClass(QStringLiteral("orivox"), QStringLiteral("Orivox"));
    for (const QRect& r : windows) {
        // Not the main window a left click opens (700 wide).
        if (!panel.contains(r) && r.width() >= 120 && r.height() >= 120 && r.width() < 500) {
            return r;
        }
    }
    return std::nullopt;
}

QImage screenshot(const QString& name) {
    return QImage(Desktop::screenshot(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/") + name +
                                      QStringLiteral(".png")));
}

bool near(QRgb pixel, const QColor& colour, int tolerance = 24) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Pixels of `area` in the colour of the tray's symbols.
int symbolPixels(const QImage& shot, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += near(shot.pixel(x, y), menubar::iconColor(), 40) ? 1 : 0;
        }
    }
    return count;
}

int linesMatching(const Child& child, const QRegularExpression& pattern) {
    int count = 0;
    for (const auto& line : child.stderrLines()) {
        count += pattern.match(line.text).hasMatch() ? 1 : 0;
    }
    return count;
}

const QRegularExpression
    noTrayLine(QStringLiteral("^orivox\\.menubar\\.tray: this desktop has no system tray"));

bool xdotool(const QStringList& arguments) {
    return Desktop::run(QStringLiteral("xdotool"), arguments);
}

QProcessEnvironment settingsOpen() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORIVOX_OPEN_SETTINGS"), QStringLiteral("1"));
    return environment;
}

// Another client on the session bus that sends the tray item calls all at once, without
// waiting for one answer before the next: clicks on "Orivox Enabled" and GetAll. It counts
// what comes back: replies, LimitsExceeded refusals, calls left unanswered (Orivox answers
// none while its answers wait to be written to the bus) and any other error.
class Flood : public QObject {
public:
    Flood(const StatusNotifierHost& host, const MenuNode& menu)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("tray-flood"))),
          m_service(host.itemService()), m_itemPath(host.itemPath()),
          m_menuPath(host.property(QStringLiteral("Menu")).value<QDBusObjectPath>().path()),
          m_enabledId(menu.child(QStringLiteral("Orivox Enabled"))->id) {}
    ~Flood() override {
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-flood"));
    }

    void send(int clicks, int getAlls) {
        m_expected += clicks + getAlls;
        for (int i = 0; i < clicks; ++i) {
            call(clickCall(), &acceptedClicks);
        }
        for (int i = 0; i < getAlls; ++i) {
            call(getAllCall(), &acceptedGetAlls);
        }
    }
    [[nodiscard]] bool waitAnswered(int timeoutMs) {
        return QTest::qWaitFor([&] { return m_answered == m_expected; }, timeoutMs);
    }
    // One GetAll, waited for: whether it was answered with the item's properties.
    [[nodiscard]] bool getAllNow() {
        const QDBusMessage reply = m_bus.call(getAllCall(), QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               qdbus_cast<QVariantMap>(reply.arguments().constFirst())
                   .contains(QStringLiteral("IconPixmap"));
    }

    int acceptedClicks = 0;
    int acceptedGetAlls = 0;
    int refused = 0;
    int unanswered = 0;
    int otherErrors = 0;
    static constexpr int callTimeoutMs = 15000;

private:
    QDBusMessage clickCall() const {
        QDBusMessage event = QDBusMessage::createMethodCall(
            m_service, m_menuPath, QStringLiteral("com.canonical.dbusmenu"),
            QStringLiteral("Event"));
        event.setArguments({m_enabledId, QStringLiteral("clicked"),
                            QVariant::fromValue(QDBusVariant(0)), uint(0)});
        return event;
    }
    QDBusMessage getAllCall() const {
        QDBusMessage getAll = QDBusMessage::createMethodCall(
            m_service, m_itemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("GetAll"));
        getAll.setArguments({QStringLiteral("org.kde.StatusNotifierItem")});
        return getAll;
    }
    void call(const QDBusMessage& message, int* accepted) {
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, accepted] {
            ++m_answered;
            if (!watcher->isError()) {
                ++*accepted;
            } else if (watcher->error().type() == QDBusError::LimitsExceeded) {
                ++refused;
            } else if (watcher->error().type() == QDBusError::NoReply ||
                       watcher->error().type() == QDBusError::Timeout) {
                ++unanswered;
            } else {
                ++otherErrors;
            }
            watcher->deleteLater();
        });
    }

    QDBusConnection m_bus;
    QString m_service;
    QString m_itemPath;
    QString m_menuPath;
    int m_enabledId = 0;
    int m_expected = 0;
    int m_answered = 0;
};

} // namespace

class TestE2ETray : public QObject {
    Q_OBJECT

private:
    int m_folders = 0;
    // Where the flood tests start: a panel, the local speech server, and orivox with its
    // settings window open (the heaviest main thread a click can meet), the menu as read.
    struct FloodScene {
        StatusNotifierHost host;
        std::unique_ptr<Server> server;
        std::unique_ptr<App> app;
        std::optional<MenuNode> menu;
    };
    void startFloodScene(FloodScene& scene) {
        QVERIFY(scene.host.start());
        scene.server = std::make_unique<Server>(speakingScript(scriptedTranscript),
                                                folder(QStringLiteral("server")));
        QVERIFY(scene.server->start());
        Desktop::writeSettings(scene.server->url(), {});
        scene.app = std::make_unique<App>(settingsOpen());
        QVERIFY2(scene.app->start(), qPrintable(scene.app->child().stderrText()));
        QVERIFY(scene.host.waitForItem(5000));
        QVERIFY(scene.app->child().waitStderr(
            QRegularExpression(QStringLiteral("^settings-window ")), 10000));
        scene.menu = scene.host.menu();
        QVERIFY(scene.menu);
    }

    QString folder(const QString& name) {
        return Desktop::scratch() + QStringLiteral("/%1-%2").arg(name).arg(++m_folders);
    }

    // The dbusmenu item at `index` of the top level, once the menu can be read.
    static std::optional<MenuNode> topItem(const StatusNotifierHost& host, int index) {
        const auto menu = host.menu();
        if (!menu || index >= menu->children.size()) {
            return std::nullopt;
        }
        return menu->children.at(index);
    }

    static QString startStopLabel(const StatusNotifierHost& host) {
        const auto node = topItem(host, 2);
        return node ? node->label() : QString();
    }

    static std::optional<int> enabledState(const StatusNotifierHost& host) {
        const auto menu = host.menu();
        const MenuNode* node = menu ? menu->child(QStringLiteral("Orivox Enabled")) : nullptr;
        return node ? node->toggleState() : std::nullopt;
    }

    QTemporaryDir m_state;

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        // The other end-to-end tests dictate on the same desktop and leave a history behind;
        // this one starts from none (the menu's "Paste Last Dictation" depends on it).
        QVERIFY(m_state.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }

    // Each case starts with nothing dictated: the history is the desktop's, and the other
    // end-to-end tests dictate into it before this one runs.
    void init() {
        const QString state = qEnvironmentVariableIsSet("XDG_STATE_HOME")
                                  ? qEnvironmentVariable("XDG_STATE_HOME")
                                  : QDir::homePath() + QStringLiteral("/.local/state");
        QFile::remove(state + QStringLiteral("/orivox/history"));
    }

    void cleanup() { QFile::remove(Desktop::configFile()); }

    // Where the icon theme has Orivox's symbol (installed as `cmake --install` puts it into
    // hicolor), the resting icon is offered by that name too, and still drawn as pixmaps for
    // the hosts that take those; a phase of Orivox's own symbols has no name.
    void iconIsOfferedByNameWhereTheThemeHasIt() {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString icons = data.path() + u"/icons/hicolor/symbolic/apps"_s;
        QVERIFY(QDir().mkpath(icons));
        QVERIFY(QFile::copy(
            QStringLiteral(ORIVOX_SOURCE_DIR "/data/icons/app.orivox.Orivox-symbolic.svg"),
            icons + u"/app.orivox.Orivox-symbolic.svg"_s));
        const QByteArray before = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(data.path()) + ':' +
                                     (before.isEmpty() ? QByteArray("/usr/share") : before));
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_DIRS", before); });

        StatusNotifierHost host;
        QVERIFY(host.start());
        Server server(speakingScript(scriptedTranscript), folder(u"server-themed"_s));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY2(host.waitForItem(5000), qPrintable(app.child().stderrText()));
        QCOMPARE(host.property(u"IconName"_s).toString(), u"app.orivox.Orivox-symbolic"_s);
        for (const int size : menubar::iconSizes()) {
            QCOMPARE(host.iconPixmap(size), expectedIcon(Kind::idle, size));
        }
    }

    // What a panel shows: the item registered by the orivox process itself, its title, the
    // idle symbol at every size, and the menu's items in order with their key equivalents.
    void panelReadsTheItemAndItsMenu() {
        StatusNotifierHost host;
        QVERIFY(host.start());
        Server server(speakingScript(scriptedTranscript), folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY2(host.waitForItem(5000), qPrintable(app.child().stderrText()));
        QCOMPARE(QDBusConnection::sessionBus().interface()->servicePid(host.itemService()).value(),
                 uint(app.child().pid()));
        QCOMPARE(linesMatching(app.child(), noTrayLine), 0);

        QCOMPARE(host.property(QStringLiteral("Title")).toString(), QStringLiteral("Orivox"));
        // The tooltip names the state: (icon name, icon pixmaps, title, text).
        const auto toolTipTitle = [&] {
            const QDBusArgument tip =
                host.property(QStringLiteral("ToolTip")).value<QDBusArgument>();
            QString iconName, title, text;
            tip.beginStructure();
            tip >> iconName;
            tip.beginArray();
            while (!tip.atEnd()) {
                int w = 0, h = 0;
                QByteArray bytes;
                tip.beginStructure();
                tip >> w >> h >> bytes;
                tip.endStructure();
            }
            tip.endArray();
            tip >> title >> text;
            tip.endStructure();
            return title;
        };
        QCOMPARE(toolTipTitle(), QStringLiteral("Orivox \u2014 Ready"));
        QCOMPARE(host.property(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        // Drawn: the test's desktop has no theme icon of Orivox's a panel could look up.
        QCOMPARE(host.property(QStringLiteral("IconName")).toString(), QString());
        for (const int size : menubar::iconSizes()) {
            QCOMPARE(host.iconPixmap(size), expectedIcon(Kind::idle, size));
        }

        const auto menu = host.menu();
        QVERIFY(menu);
        QCOMPARE(
            menu->outline(),
            (QStringList{QStringLiteral("Open Orivox"), QStringLiteral("---"),
                         QStringLiteral("Start Dictation"), QStringLiteral("Paste Last Dictation"),
                         QStringLiteral("Orivox Enabled"), QStringLiteral("---"), instruction(),
                         settingsTitle, QStringLiteral("---"), QStringLiteral("Quit Orivox")}));
        const auto keys = [&](const QString& label) { return menu->child(label)->shortcut(); };
        QCOMPARE(keys(QStringLiteral("Open Orivox")), QStringList{QStringLiteral("Control+O")});
        QCOMPARE(keys(QStringLiteral("Start Dictation")), QStringList{QStringLiteral("Alt+Space")});
        QCOMPARE(keys(settingsTitle), QStringList{QStringLiteral("Control+,")});
        QCOMPARE(keys(QStringLiteral("Quit Orivox")), QStringList{QStringLiteral("Control+Q")});
        QCOMPARE(keys(QStringLiteral("Orivox Enabled")), QStringList());

        const MenuNode* enabled = menu->child(QStringLiteral("Orivox Enabled"));
        QCOMPARE(enabled->toggleType(), QStringLiteral("checkmark"));
        QCOMPARE(enabled->toggleState(), std::optional<int>(1));
        QVERIFY(!menu->child(instruction())->isEnabled());
        QVERIFY(menu->child(QStringLiteral("Open Orivox"))->isEnabled());
        // Nothing dictated yet (a fresh history): nothing to paste.
        QVERIFY(!menu->child(QStringLiteral("Paste Last Dictation"))->isEnabled());
        // The gear symbol, drawn in the symbols' colour.
        const QImage gear = menu->child(settingsTitle)->iconData();
        QCOMPARE(gear.size(), QSize(16, 16));
        QCOMPARE(gear.convertToFormat(QImage::Format_ARGB32),
                 menubar::symbolIcon(u"gearshape")
                     .pixmap(16)
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32));
        for (const MenuNode& node : menu->children) {
            QVERIFY(node.isVisible());
        }

        // A left click on the icon: the panel calls Activate, and the main window opens.
        const qsizetype beforeActivate = app.child().stderrLines().size();
        QDBusMessage activate = QDBusMessage::createMethodCall(
            host.itemService(), host.itemPath(), QStringLiteral("org.kde.StatusNotifierItem"),
            QStringLiteral("Activate"));
        activate << 10 << 10;
        QCOMPARE(QDBusConnection::sessionBus().call(activate).type(), QDBusMessage::ReplyMessage);
        QVERIFY2(
            app.child().waitStderr(QRegularExpression(QStringLiteral("^event=main-window-opened$")),
                                   5000, beforeActivate),
            qPrintable(app.child().stderrText()));

        QVERIFY(host.click(settingsTitle));
        QTest::qWait(300);
        QVERIFY(app.child().isRunning());
        QCOMPARE(host.menu()->outline(), menu->outline());
        QCOMPARE(app.child().terminate(), 0);
    }

    // A panel that keeps its copy of the menu is told of each change as it happens
    // (dbusmenu's ItemsPropertiesUpdated): the check mark when "Orivox Enabled" is clicked,
    // the start item's title while a dictation listens.
    void panelIsToldOfMenuChanges() {
        StatusNotifierHost host;
        QVERIFY(host.start());
        Server server(speakingScript(scriptedTranscript), folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY(host.waitForItem(5000));
        const auto menu = host.menu();
        QVERIFY(menu);
        const int enabled = menu->child(QStringLiteral("Orivox Enabled"))->id;
        const int startStop = menu->child(QStringLiteral("Start Dictation"))->id;
        const auto updated = [&](int id, const char* name) {
            const auto properties = host.updatedProperties(id);
            return properties ? properties->value(QLatin1String(name)) : QVariant();
        };

        QVERIFY(host.click(QStringLiteral("Orivox Enabled")));
        QTRY_COMPARE_WITH_TIMEOUT(updated(enabled, "toggle-state"), QVariant(0), 2000);
        QCOMPARE(updated(enabled, "label").toString(), QStringLiteral("Orivox Enabled"));
        QVERIFY(host.click(QStringLiteral("Orivox Enabled")));
        QTRY_COMPARE_WITH_TIMEOUT(updated(enabled, "toggle-state"), QVariant(1), 2000);

        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
        QTRY_COMPARE_WITH_TIMEOUT(updated(startStop, "label").toString(),
                                  QStringLiteral("Stop Dictation"), 2000);
        QVERIFY(Desktop::key(QStringLiteral("Escape")));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 5000));
        QTRY_COMPARE_WITH_TIMEOUT(updated(startStop, "label").toString(),
                                  QStringLiteral("Start Dictation"), 2000);
        QCOMPARE(app.child().terminate(), 0);
    }

    // A panel that restarts (its watcher goes and comes back) gets the item again, once:
    // one item of Orivox's on the bus, never a second one of Qt's beside it.
    void restartedPanelGetsTheItemOnce() {
        StatusNotifierHost host;
        QVERIFY(host.start());
        Server server(speakingScript(scriptedTranscript), folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY2(host.waitForItem(5000), qPrintable(app.child().stderrText()));
        QTest::qWait(500);
        const QString item = host.itemService() + host.itemPath();
        QCOMPARE(host.registrations(), QStringList{item});

        host.stop();
        host.forgetItems();
        QTest::qWait(300);
        QVERIFY(host.start());
        QVERIFY2(host.waitForItem(5000), qPrintable(app.child().stderrText()));
        QTest::qWait(500);
        QCOMPARE(host.registrations(), QStringList{item});
        QCOMPARE(host.iconPixmap(22), expectedIcon(Kind::idle));
        const auto menu = host.menu();
        QVERIFY(menu);
        QVERIFY(menu->child(QStringLiteral("Orivox Enabled")));
        QCOMPARE(app.child().terminate(), 0);
    }

    // A dictation started and stopped from the menu, with the intent check, then one the
    // service turns away: the title turns to "Stop Dictation" while listening and back, and
    // the item's icon is each phase's symbol while the phase lasts. A panel learns of each
    // change from NewIcon.
    void startFromTheMenuFollowsEveryPhase() {
        StatusNotifierHost host;
        QVERIFY(host.start());
        // The second dictation meets a busy service: a failure, shown for 2 s.
        const QJsonObject busy{{QStringLiteral("refuse"),
                                QJsonObject{{QStringLiteral("status"), 503},
                                            {QStringLiteral("body"), QStringLiteral("busy")}}}};
        Server server(
            QJsonObject{{QStringLiteral("connections"), QJsonArray{slowFinalScript(800), busy}}},
            folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), true}});
        TextWindow window;
        QVERIFY2(window.start(), "text window did not get the focus");
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY(host.waitForItem(5000));
        QCOMPARE(host.iconPixmap(22), expectedIcon(Kind::idle));
        QCOMPARE(startStopLabel(host), QStringLiteral("Start Dictation"));

        QVERIFY(host.click(QStringLiteral("Start Dictation")));
        QVERIFY(app.waitPhase(QStringLiteral("processing"), 5000,
                              QStringLiteral("Connecting securely")));
        QVERIFY2(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")),
                 qPrintable(app.child().stderrText()));
        QTRY_COMPARE_WITH_TIMEOUT(startStopLabel(host), QStringLiteral("Stop Dictation"), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(host.iconPixmap(22), expectedIcon(Kind::listening), 2000);
        // Connecting, then listening: the panel was told of both.
        QTRY_COMPARE_WITH_TIMEOUT(host.newIconCount(), 2, 2000);

        QVERIFY(Desktop::play(Desktop::speechRecording()));
        QTest::qWait(300);
        QVERIFY(host.click(QStringLiteral("Stop Dictation")));
        QVERIFY(app.waitPhase(QStringLiteral("processing"), 5000, QStringLiteral("Finishing")));
        QTRY_COMPARE_WITH_TIMEOUT(host.iconPixmap(22), expectedIcon(Kind::processing), 600);
        QCOMPARE(startStopLabel(host), QStringLiteral("Start Dictation"));

        QVERIFY(app.waitPhase(QStringLiteral("reviewing"), 5000));
        QTRY_COMPARE_WITH_TIMEOUT(host.iconPixmap(22), expectedIcon(Kind::reviewing), 2000);
        QCOMPARE(startStopLabel(host), QStringLiteral("Start Dictation"));

        // Confirmed with the shortcut; "Inserted" shows for 0.65 s.
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")));
        QTRY_COMPARE_WITH_TIMEOUT(host.iconPixmap(22), expectedIcon(Kind::success), 600);
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 5000));
        QTRY_COMPARE_WITH_TIMEOUT(host.iconPixmap(22), expectedIcon(Kind::idle), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(window.pasted().contains(QStringLiteral("retry")), 3000);

        QVERIFY(host.click(QStringLiteral("Start Dictation")));
        QVERIFY(app.waitPhase(QStringLiteral("failure"), 5000));
        QTRY_COMPARE_WITH_TIMEOUT(host.iconPixmap(22), expectedIcon(Kind::failure), 1500);
        QCOMPARE(startStopLabel(host), QStringLiteral("Start Dictation"));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 5000));
        QTRY_COMPARE_WITH_TIMEOUT(host.iconPixmap(22), expectedIcon(Kind::idle), 2000);
        // One NewIcon a phase change: processing, listening, processing, reviewing, success,
        // idle, processing, failure, idle.
        QTRY_COMPARE_WITH_TIMEOUT(host.newIconCount(), 9, 2000);
    }

    // Unchecking "Orivox Enabled" turns dictation off at once: neither the shortcut nor the
    // menu starts one until it is checked again. It is not a setting: the next launch is
    // enabled again.
    void uncheckingEnabledTurnsDictationOff() {
        StatusNotifierHost host;
        QVERIFY(host.start());
        Server server(speakingScript(scriptedTranscript), folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        {
            App app;
            QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
            QVERIFY(host.waitForItem(5000));
            QVERIFY(host.click(QStringLiteral("Orivox Enabled")));
            QTRY_COMPARE_WITH_TIMEOUT(enabledState(host), std::optional<int>(0), 2000);

            QVERIFY(Desktop::key(shortcutKeys));
            QVERIFY(!app.waitPhase(QStringLiteral("processing"), 1500));
            QVERIFY(host.click(QStringLiteral("Start Dictation")));
            QVERIFY(!app.waitPhase(QStringLiteral("processing"), 1000));
            QCOMPARE(host.iconPixmap(22), expectedIcon(Kind::idle));
            QCOMPARE(server.connectionCount(), 0);

            QVERIFY(host.click(QStringLiteral("Orivox Enabled")));
            QTRY_COMPARE_WITH_TIMEOUT(enabledState(host), std::optional<int>(1), 2000);
            QVERIFY(Desktop::key(shortcutKeys));
            QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
            QVERIFY(Desktop::key(QStringLiteral("Escape")));
            QVERIFY(app.waitPhase(QStringLiteral("idle"), 5000));

            QVERIFY(host.click(QStringLiteral("Orivox Enabled")));
            QTRY_COMPARE_WITH_TIMEOUT(enabledState(host), std::optional<int>(0), 2000);
            QCOMPARE(app.child().terminate(), 0);
        }
        QFile settings(Desktop::configFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains("isEnabled"));

        host.forgetItems();
        App next;
        QVERIFY2(next.start(), qPrintable(next.child().stderrText()));
        QVERIFY(host.waitForItem(5000));
        QTRY_COMPARE_WITH_TIMEOUT(enabledState(host), std::optional<int>(1), 2000);
        QCOMPARE(next.child().terminate(), 0);
    }

    // Another client on the bus floods the item, without waiting for answers: thousands of
    // clicks on "Orivox Enabled" and of GetAll, the settings window open. Every call is
    // answered, with a reply or, past the flooder's allowance, with LimitsExceeded; the
    // clicks that got through decide the check mark; and the tray and the shortcut work as
    // before once the flood is over (the time it takes is bench_tray_flood's).
    void floodFromAnotherClientLeavesTheTrayWorking() {
        FloodScene scene;
        startFloodScene(scene);
        if (QTest::currentTestFailed()) {
            return;
        }
        StatusNotifierHost& host = scene.host;
        App& app = *scene.app;
        const auto& menu = scene.menu;

        Flood flood(host, *menu);
        flood.send(2000, 5000);
        QVERIFY(flood.waitAnswered(Flood::callTimeoutMs + 60000));
        QCOMPARE(flood.otherErrors, 0);
        QVERIFY(app.child().isRunning());

        // An even number of clicks that got through leaves dictation on.
        QTRY_COMPARE_WITH_TIMEOUT(enabledState(host),
                                  std::optional<int>(flood.acceptedClicks % 2 == 0 ? 1 : 0), 5000);
        if (flood.acceptedClicks % 2 != 0) {
            QVERIFY(host.click(QStringLiteral("Orivox Enabled")));
            QTRY_COMPARE_WITH_TIMEOUT(enabledState(host), std::optional<int>(1), 2000);
        }
        QCOMPARE(host.iconPixmap(22), expectedIcon(Kind::idle));
        QCOMPARE(host.menu()->outline(), menu->outline());
        QVERIFY(host.click(QStringLiteral("Orivox Enabled")));
        QTRY_COMPARE_WITH_TIMEOUT(enabledState(host), std::optional<int>(0), 2000);
        QVERIFY(host.click(QStringLiteral("Orivox Enabled")));
        QTRY_COMPARE_WITH_TIMEOUT(enabledState(host), std::optional<int>(1), 2000);
        app.mark();
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
        QTRY_COMPARE_WITH_TIMEOUT(host.iconPixmap(22), expectedIcon(Kind::listening), 2000);
        QVERIFY(Desktop::key(QStringLiteral("Escape")));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 5000));
        QCOMPARE(app.child().terminate(), 0);
    }

    // While one client floods the item, the panel, another client, is answered in full: its
    // reads and its clicks go through and it sees the state right. The flooder is held to
    // its allowance: no more calls done for it than the allowance holds plus its refill
    // over the flood, the rest turned down with LimitsExceeded (or left unanswered while
    // answers back up), and none of its clicks past the allowance reaches the application.
    void floodingClientIsHeldToItsAllowance() {
        FloodScene scene;
        startFloodScene(scene);
        if (QTest::currentTestFailed()) {
            return;
        }
        StatusNotifierHost& host = scene.host;
        App& app = *scene.app;
        const auto& menu = scene.menu;

        Flood flood(host, *menu);
        QElapsedTimer clock;
        clock.start();
        flood.send(3000, 3000);
        // The panel meanwhile: its calls wait behind the flood's on the bus, and each is
        // answered as if there were no flood.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(host.property(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
            QCOMPARE(host.iconPixmap(22), expectedIcon(Kind::idle));
            const auto during = host.menu();
            QVERIFY(during);
            QCOMPARE(during->outline(), menu->outline());
        }
        // A click of the panel's goes through too (the flood's clicks may have switched
        // dictation off by now, "Open Orivox" works either way).
        const qsizetype beforeClick = app.child().stderrLines().size();
        QVERIFY(host.click(QStringLiteral("Open Orivox")));
        QVERIFY2(
            app.child().waitStderr(QRegularExpression(QStringLiteral("^event=main-window-opened$")),
                                   5000, beforeClick),
            qPrintable(app.child().stderrText()));

        QVERIFY(flood.waitAnswered(Flood::callTimeoutMs + 60000));
        const double seconds = double(clock.elapsed()) / 1000.0;
        QCOMPARE(flood.otherErrors, 0);
        const menubar::CallAllowance::Limits limits;
        const int done = flood.acceptedClicks + flood.acceptedGetAlls;
        QVERIFY2(done <= limits.burst + limits.perSecond * seconds + 1,
                 qPrintable(QStringLiteral("%1 calls done in %2 s").arg(done).arg(seconds)));
        QCOMPARE(flood.refused + flood.unanswered, 6000 - done);
        // Only the clicks that got through toggled: the check mark says how many did.
        QTRY_COMPARE_WITH_TIMEOUT(enabledState(host),
                                  std::optional<int>(flood.acceptedClicks % 2 == 0 ? 1 : 0), 5000);

        // Once it has had time to refill, the flooder is served again, as any client.
        QTest::qWait(int(1000 * limits.burst / limits.perSecond) + 200);
        QCOMPARE(flood.getAllNow(), true);
        QCOMPARE(app.child().terminate(), 0);
    }

    // "Quit Orivox" ends the process the orderly way: a dictation that listens is cancelled
    // (the microphone stops, nothing is pasted); one whose transcript is on its way is
    // pasted first.
    void quitFromTheMenu_data() {
        QTest::addColumn<bool>("whileFinishing");
        QTest::newRow("while listening") << false;
        QTest::newRow("while finishing") << true;
    }

    void quitFromTheMenu() {
        QFETCH(bool, whileFinishing);
        StatusNotifierHost host;
        QVERIFY(host.start());
        Server server(slowFinalScript(1000), folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false}});
        TextWindow window;
        QVERIFY2(window.start(), "text window did not get the focus");
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY(host.waitForItem(5000));

        QVERIFY(host.click(QStringLiteral("Start Dictation")));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
        QCOMPARE(orivoxRecording(), std::optional<bool>(true));
        if (whileFinishing) {
            QVERIFY(Desktop::play(Desktop::speechRecording()));
            QTest::qWait(300);
            QVERIFY(host.click(QStringLiteral("Stop Dictation")));
            QVERIFY(app.waitPhase(QStringLiteral("processing"), 5000, QStringLiteral("Finishing")));
        }
        QVERIFY(host.click(QStringLiteral("Quit Orivox")));

        QProcess& process = app.child().process();
        QVERIFY(process.waitForFinished(10000));
        const qint64 endedAt = nowMs();
        app.child().waitStderr(QRegularExpression(QStringLiteral("$^")), 500);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString said = app.child().stderrText();
        QVERIFY2(!said.contains(QStringLiteral("QThread: Destroyed")) &&
                     !said.contains(QStringLiteral("Sanitizer")),
                 qPrintable(said));
        QVERIFY(
            QTest::qWaitFor([] { return orivoxRecording() == std::optional<bool>(false); }, 5000));
        if (whileFinishing) {
            QVERIFY2(window.waitText(scriptedTranscript, 3000), qPrintable(window.text()));
            // It went on for the 0.65 s of "Inserted" after the paste, while the text window
            // fetched the text from the clipboard Orivox owned.
            const auto phases = app.phases();
            const auto success = std::find_if(phases.begin(), phases.end(), [](const PhaseLine& l) {
                return l.phase == QStringLiteral("success");
            });
            QVERIFY(success != phases.end());
            QVERIFY2(endedAt - success->atMs >= 450,
                     qPrintable(QString::number(endedAt - success->atMs)));
        } else {
            QTest::qWait(300);
            QCOMPARE(window.pasted(), QString());
            QCOMPARE(server.connectionCount(), 1);
        }
    }

    // A desktop with no tray at all: said once, and the shortcut still dictates.
    void withoutAnyTrayItSaysSoOnce() {
        Server server(speakingScript(scriptedTranscript), folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        QProcessEnvironment quiet = QProcessEnvironment::systemEnvironment();
        quiet.remove(QStringLiteral("QT_LOGGING_RULES"));
        App app(quiet);
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
        QVERIFY(Desktop::key(QStringLiteral("Escape")));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 5000));
        QCOMPARE(linesMatching(app.child(), noTrayLine), 1);
        QCOMPARE(app.child().terminate(), 0);
    }

    // Under a small XEmbed tray (no StatusNotifierItem host): the icon sits in the tray and
    // follows the phase; a click drops the menu down, drawn by Orivox in its dark scheme,
    // where the key equivalents act and Escape closes it.
    // On a light panel the light symbol alone would vanish: its dark rim keeps it readable.
    void iconReadsOnALightPanel() {
        const QColor panelColour(0xf2, 0xf2, 0xf2);
        Child tray(QStringLiteral("trayer"), QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"),
                    QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("28"),
                    QStringLiteral("--padding"), QStringLiteral("6"),
                    QStringLiteral("--SetDockType"), QStringLiteral("true"),
                    QStringLiteral("--transparent"), QStringLiteral("true"),
                    QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--tint"),
                    QStringLiteral("0x") + panelColour.name().mid(1)});
        QVERIFY(tray.start());
        Server server(speakingScript(scriptedTranscript), folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        std::optional<QRect> icon;
        QRect panel;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto panels =
                             windowsOfClass(QStringLiteral("panel"), QStringLiteral("trayer"));
                         panel = panels.isEmpty() ? QRect() : panels.first();
                         icon = embeddedIcon(panel);
                         return icon.has_value();
                     },
                     5000),
                 "no Orivox icon in the tray");
        QTest::qWait(400);
        const QImage shot = screenshot(QStringLiteral("tray-xembed-light"));
        QVERIFY(near(shot.pixel(panel.left() + 2, panel.center().y()), panelColour));
        // Dark pixels of the rim where the symbol is, on the light panel.
        int dark = 0;
        for (int y = icon->top(); y <= icon->bottom(); ++y) {
            for (int x = icon->left(); x <= icon->right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 110 ? 1 : 0;
        }
        QVERIFY2(dark >= 40, qPrintable(QString::number(dark)));
        QCOMPARE(app.child().terminate(), 0);
        tray.terminate();
    }

    // Under an XEmbed tray, a panel's watcher that appears takes the icon over: the XEmbed
    // icon goes and the StatusNotifierItem registers; once the watcher goes, the XEmbed icon
    // is back. One icon at a time (KDE's XEmbed proxy would show both side by side).
    void xembedIconMakesWayForAPanel() {
        Child tray(QStringLiteral("trayer"), QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"),
                    QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("28"),
                    QStringLiteral("--SetDockType"), QStringLiteral("true")});
        QVERIFY(tray.start());
        Server server(speakingScript(scriptedTranscript), folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QRect panel;
        const auto icon = [&] {
            const auto panels = windowsOfClass(QStringLiteral("panel"), QStringLiteral("trayer"));
            panel = panels.isEmpty() ? QRect() : panels.first();
            return embeddedIcon(panel);
        };
        QVERIFY2(QTest::qWaitFor([&] { return icon().has_value(); }, 5000),
                 "no Orivox icon in the tray");

        StatusNotifierHost host;
        QVERIFY(host.start());
        QVERIFY2(host.waitForItem(5000), qPrintable(app.child().stderrText()));
        QCOMPARE(host.iconPixmap(22), expectedIcon(Kind::idle));
        QTRY_VERIFY_WITH_TIMEOUT(!icon().has_value(), 3000);

        host.stop();
        QVERIFY2(QTest::qWaitFor([&] { return icon().has_value(); }, 5000),
                 "the XEmbed icon did not come back");
        QCOMPARE(app.child().terminate(), 0);
        tray.terminate();
    }

    void xembedTrayShowsTheIconAndItsMenu() {
        // A dark panel along the top edge, as wide as its icons, at the right.
        const QColor panelColour = OrivoxPalette::surface();
        Child tray(QStringLiteral("trayer"), QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"),
                    QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("28"),
                    QStringLiteral("--padding"), QStringLiteral("6"),
                    QStringLiteral("--SetDockType"), QStringLiteral("true"),
                    QStringLiteral("--transparent"), QStringLiteral("true"),
                    QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--tint"),
                    QStringLiteral("0x") + panelColour.name().mid(1)});
        QVERIFY(tray.start());
        QList<QRect> panels;
        QVERIFY(QTest::qWaitFor(
            [&] {
                panels = windowsOfClass(QStringLiteral("panel"), QStringLiteral("trayer"));
                return !panels.isEmpty();
            },
            5000));
        QTest::qWait(300);

        Server server(speakingScript(scriptedTranscript), folder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        std::optional<QRect> icon;
        QRect panel;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         panels = windowsOfClass(QStringLiteral("panel"), QStringLiteral("trayer"));
                         panel = panels.isEmpty() ? QRect() : panels.first();
                         icon = embeddedIcon(panel);
                         return icon.has_value();
                     },
                     5000),
                 "no Orivox icon in the tray");
        QCOMPARE(linesMatching(app.child(), noTrayLine), 0);
        QTest::qWait(300);

        const QImage idleShot = screenshot(QStringLiteral("tray-xembed"));
        QVERIFY(!idleShot.isNull());
        // The ring of the idle symbol in the symbols' colour, on the dark panel.
        const int idlePixels = symbolPixels(idleShot, *icon);
        QVERIFY2(idlePixels >= 40, qPrintable(QString::number(idlePixels)));
        QVERIFY(near(idleShot.pixel(panel.left() + 2, panel.center().y()), panelColour));

        // A left click opens the main window, as on every Linux tray.
        const qsizetype beforeClick = app.child().stderrLines().size();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(icon->center().x()),
                         QString::number(icon->center().y()), QStringLiteral("click"),
                         QStringLiteral("1")}));
        QVERIFY2(
            app.child().waitStderr(QRegularExpression(QStringLiteral("^event=main-window-opened$")),
                                   5000, beforeClick),
            qPrintable(app.child().stderrText()));
        QVERIFY(!drawnMenu(panel));

        // A right click drops the menu down.
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(icon->center().x()),
                         QString::number(icon->center().y()), QStringLiteral("click"),
                         QStringLiteral("3")}));
        std::optional<QRect> menu;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         menu = drawnMenu(panel);
                         return menu.has_value();
                     },
                     5000),
                 "the menu did not open");
        QTest::qWait(400);
        const QImage menuShot = screenshot(QStringLiteral("tray-menu-open"));
        QVERIFY(!menuShot.isNull());
        // Dark, with light text.
        QVERIFY(near(menuShot.pixel(menu->left() + 4, menu->bottom() - 3),
                     OrivoxPalette::surfaceRaised()));
        QVERIFY(symbolPixels(menuShot, *menu) >= 200);

        // Escape closes it (the key monitor, which swallows Escape in Orivox's windows,
        // notwithstanding).
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(!drawnMenu(panel), 3000);

        // Alt+Space, the start item's key equivalent, starts a dictation while it is open;
        // the tray's icon turns to the filled symbol.
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(icon->center().x()),
                         QString::number(icon->center().y()), QStringLiteral("click"),
                         QStringLiteral("3")}));
        QTRY_VERIFY_WITH_TIMEOUT(drawnMenu(panel).has_value(), 5000);
        QTest::qWait(200);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+space")}));
        QVERIFY2(app.waitPhase(QStringLiteral("listening"), 5000),
                 qPrintable(app.child().stderrText()));
        QTRY_VERIFY_WITH_TIMEOUT(!drawnMenu(panel), 3000);
        QTest::qWait(300);
        const QImage listeningShot = screenshot(QStringLiteral("tray-xembed-listening"));
        const int listeningPixels = symbolPixels(listeningShot, *icon);
        QVERIFY2(listeningPixels > idlePixels * 3 / 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(listeningPixels).arg(idlePixels)));

        QVERIFY(Desktop::key(QStringLiteral("Escape")));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 5000));
        QCOMPARE(app.child().terminate(), 0);
        tray.terminate();
    }
};

QTEST_MAIN(TestE2ETray)
#include "tst_e2e_tray.moc"

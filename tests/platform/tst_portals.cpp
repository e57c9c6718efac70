// The portal clients against a portal of the test's own on the private session bus: the
// replies of the desktops this cannot run (Plasma 5.27 binding in CreateSession, later
// desktops binding through BindShortcuts with a dialog, GNOME asking at each remote-control
// start and handing out restore tokens), and the key repeat every desktop sends.

#include "platform/KeyEvent.h"
#include "platform/keys/PortalShortcutSource.h"
#include "platform/keys/PosterBackends.h"
#include "tests/support/TestEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orivox::platform;
using namespace orivox::platform::keys;

namespace {
// One entry of the a(sa{sv}) shortcut lists.
struct Shortcut {
    QString id;
    QVariantMap properties;
};
} // namespace
namespace {
// One entry of kglobalaccel's a(ssssssaiai) answers.
struct ShortcutInfo {
    QString action, actionName, component, componentName, context, contextName;
    QList<int> keys, defaultKeys;
};
} // namespace
Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(ShortcutInfo)

namespace {
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const ShortcutInfo& info) {
    argument.beginStructure();
    argument << info.action << info.actionName << info.component << info.componentName
             << info.context << info.contextName << info.keys << info.defaultKeys;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, ShortcutInfo& info) {
    argument.beginStructure();
    argument >> info.action >> info.actionName >> info.component >> info.componentName >>
        info.context >> info.contextName >> info.keys >> info.defaultKeys;
    argument.endStructure();
    return argument;
}

constexpr auto portalName = "org.freedesktop.portal.Desktop";
constexpr auto portalObject = "/org/freedesktop/portal/desktop";

// How the fake desktop answers.
struct Behaviour {
    bool bindsInCreateSession = true; // Plasma 5.27: ListShortcuts shows what was proposed
    uint bindResponse = 0;            // BindShortcuts: 0 bound, 1 declined in the dialog
    uint startResponse = 0;           // RemoteDesktop.Start: 0 started, 1 declined
    QString restoreToken;             // handed out by Start (GNOME 45 and later)
    // GNOME 48's dialog: the user picks this trigger in place of the one proposed.
    QString dialogTrigger;
    // KDE keeping the shortcut with no key: trigger_description is there, and empty.
    bool describesNoKey = false;
};

QList<Shortcut> readShortcuts(const QVariant& value) {
    QList<Shortcut> list;
    value.value<QDBusArgument>() >> list;
    return list;
}

// A portal on a connection of its own; it records every call it gets.
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(Behaviour behaviour)
        : m_behaviour(std::move(behaviour)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("fake-portal"))) {}
    ~FakePortal() override {
        m_bus.unregisterObject(QString::fromLatin1(portalObject));
        m_bus.unregisterService(QString::fromLatin1(portalName));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool start() {
        return m_bus.registerVirtualObject(QString::fromLatin1(portalObject), this,
                                           QDBusConnection::SubPath) &&
               m_bus.registerService(QString::fromLatin1(portalName));
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.append(message);
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (member == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        const QVariantMap options =
            args.isEmpty() ? QVariantMap{} : qdbus_cast<QVariantMap>(args.last());
        const QString request = requestPath(message, options);
        if (member == QLatin1String("NotifyKeyboardKeysym")) {
            keysyms.append({args.at(2).toInt(), args.at(3).toUInt() == 1});
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("Close")) {
            connection.send(message.createReply());
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        uint code = 0;
        QVariantMap results;
        if (member == QLatin1String("CreateSession")) {
            m_session = sessionPath(message, options);
            results.insert(QStringLiteral("session_handle"), m_session);
            if (message.interface().endsWith(QLatin1String("GlobalShortcuts"))) {
                proposed = readShortcuts(options.value(QStringLiteral("shortcuts")));
            }
        } else if (member == QLatin1String("ListShortcuts")) {
            results.insert(
                QStringLiteral("shortcuts"),
                described(m_behaviour.bindsInCreateSession ? proposed : QList<Shortcut>{}, {}));
        } else if (member == QLatin1String("BindShortcuts")) {
            code = m_behaviour.bindResponse;
            if (code == 0) {
                results.insert(QStringLiteral("shortcuts"),
                               described(readShortcuts(args.at(1)), m_behaviour.dialogTrigger));
            }
        } else if (member == QLatin1String("Start")) {
            code = m_behaviour.startResponse;
            if (code == 0 && !m_behaviour.restoreToken.isEmpty()) {
                results.insert(QStringLiteral("restore_token"), m_behaviour.restoreToken);
            }
        }
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response.setArguments({code, results});
        connection.send(response);
        return true;
    }

    // The desktop reports a press (or a repeat) or a release of a shortcut.
    void emitShortcut(const char* signal, const QString& session, const QString& id) {
        QDBusMessage message = QDBusMessage::createSignal(
            QString::fromLatin1(portalObject),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QString::fromLatin1(signal));
        message.setArguments(
            {QVariant::fromValue(QDBusObjectPath(session)), id, qulonglong(0), QVariantMap{}});
        m_bus.send(message);
    }

    [[nodiscard]] QList<QDBusMessage> callsOf(const QString& member) const {
        QList<QDBusMessage> found;
        for (const QDBusMessage& call : calls) {
            if (call.member() == member) {
                found.append(call);
            }
        }
        return found;
    }

    [[nodiscard]] const QString& session() const { return m_session; }

    QList<QDBusMessage> calls;
    QList<Shortcut> proposed;
    QList<std::pair<int, bool>> keysyms;

private:
    static QString sender(const QDBusMessage& message) {
        return message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }
    static QString requestPath(const QDBusMessage& message, const QVariantMap& options) {
        return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
            .arg(sender(message), options.value(QStringLiteral("handle_token")).toString());
    }
    static QString sessionPath(const QDBusMessage& message, const QVariantMap& options) {
        return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
            .arg(sender(message), options.value(QStringLiteral("session_handle_token")).toString());
    }
    // As a desktop answers: each shortcut with the trigger it bound (the one proposed, or
    // the one chosen in the dialog), in its own words.
    [[nodiscard]] QVariant described(QList<Shortcut> shortcuts, const QString& chosen) const {
        for (Shortcut& shortcut : shortcuts) {
            const QString trigger =
                chosen.isEmpty()
                    ? shortcut.properties.value(QStringLiteral("preferred_trigger")).toString()
                    : chosen;
            shortcut.properties.insert(
                QStringLiteral("trigger_description"),
                m_behaviour.describesNoKey ? QString() : QStringLiteral("Bound: ") + trigger);
        }
        return QVariant::fromValue(shortcuts);
    }

    Behaviour m_behaviour;
    QDBusConnection m_bus;
    QString m_session;
};

// KDE's shortcut daemon, as far as the KDE portal's client asks it: who holds a key.
class FakeKGlobalAccel : public QDBusVirtualObject {
public:
    explicit FakeKGlobalAccel(QList<ShortcutInfo> holders)
        : m_holders(std::move(holders)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("fake-kglobalaccel"))) {}
    ~FakeKGlobalAccel() override {
        m_bus.unregisterObject(QStringLiteral("/kglobalaccel"));
        m_bus.unregisterService(QStringLiteral("org.kde.kglobalaccel"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-kglobalaccel"));
    }
    bool start() {
        return m_bus.registerVirtualObject(QStringLiteral("/kglobalaccel"), this) &&
               m_bus.registerService(QStringLiteral("org.kde.kglobalaccel"));
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("getGlobalShortcutsByKey")) {
            return false;
        }
        asked.append(message.arguments().value(0).toInt());
        QList<ShortcutInfo> holding;
        for (const ShortcutInfo& info : m_holders) {
            if (info.keys.contains(asked.last())) {
                holding.append(info);
            }
        }
        connection.send(message.createReply(QVariant::fromValue(holding)));
        return true;
    }
    QList<int> asked;

private:
    QList<ShortcutInfo> m_holders;
    QDBusConnection m_bus;
};
} // namespace

Q_DECLARE_METATYPE(Behaviour)

class TestPortals : public QObject {
    Q_OBJECT

    static constexpr KeyCombination ctrlAltSpace{KeyCode::space,
                                                 ModifierFlag::control | ModifierFlag::option};

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
        qDBusRegisterMetaType<ShortcutInfo>();
        qDBusRegisterMetaType<QList<ShortcutInfo>>();
        // The test's own bus: no portal of the machine may answer instead of the fake.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QString::fromLatin1(portalName)));
    }

    void shortcutBinding_data() {
        QTest::addColumn<bool>("bindsInCreateSession");
        QTest::addColumn<uint>("bindResponse");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<int>("bindCalls");
        QTest::newRow("Plasma 5.27: bound by CreateSession, no dialog") << true << 0u << true << 0;
        QTest::newRow("later desktops: BindShortcuts") << false << 0u << true << 1;
        QTest::newRow("declined in the desktop's dialog") << false << 1u << false << 1;
    }

    // The chord is proposed in CreateSession under the fixed token; BindShortcuts (which
    // only opens System Settings on Plasma 5.27) is called only where the session came up
    // without it; what the desktop bound is reported in its words.
    void shortcutBinding() {
        QFETCH(bool, bindsInCreateSession);
        QFETCH(uint, bindResponse);
        QFETCH(bool, bound);
        QFETCH(int, bindCalls);
        FakePortal portal({bindsInCreateSession, bindResponse, 0, {}, {}, false});
        QVERIFY(portal.start());
        int changes = 0;
        PortalShortcutSource source(
            QDBusConnection::sessionBus(), [](bool) {}, [&changes] { ++changes; });
        source.bind(ctrlAltSpace);
        QTRY_VERIFY(source.state() != PortalShortcutSource::State::starting);

        const QList<QDBusMessage> created = portal.callsOf(QStringLiteral("CreateSession"));
        QCOMPARE(created.size(), 1);
        const QVariantMap options = qdbus_cast<QVariantMap>(created.first().arguments().first());
        QCOMPARE(options.value(QStringLiteral("session_handle_token")).toString(),
                 QStringLiteral("orivox"));
        QCOMPARE(portal.proposed.size(), 1);
        QCOMPARE(portal.proposed.first().properties.value(QStringLiteral("preferred_trigger")),
                 QVariant(QStringLiteral("CTRL+ALT+space")));
        QCOMPARE(portal.callsOf(QStringLiteral("BindShortcuts")).size(), bindCalls);
        if (bound) {
            QCOMPARE(source.state(), PortalShortcutSource::State::bound);
            QCOMPARE(source.trigger(), QStringLiteral("Bound: CTRL+ALT+space"));
        } else {
            QCOMPARE(source.state(), PortalShortcutSource::State::failed);
            QVERIFY(source.problem().contains(QStringLiteral("declined")));
        }
        QVERIFY(changes >= 1);
    }

    // KDE Plasma 5.27's portal reports a preferred trigger another action holds as bound,
    // leaves Orivox's action without a key and keeps it so: where kglobalaccel runs, a chord
    // another action holds is never proposed, and the route names that action. One that
    // only Orivox's own earlier session holds is proposed as usual.
    void takenPreferredTrigger_data() {
        QTest::addColumn<QString>("holderComponent");
        QTest::addColumn<bool>("proposed");
        QTest::newRow("held by KWin") << QStringLiteral("kwin") << false;
        QTest::newRow("held by Orivox's own binding") << QStringLiteral("orivox") << true;
    }

    void takenPreferredTrigger() {
        QFETCH(QString, holderComponent);
        QFETCH(bool, proposed);
        FakePortal portal({});
        QVERIFY(portal.start());
        const int qtCtrlAltSpace = int(Qt::ControlModifier | Qt::AltModifier) | Qt::Key_Space;
        FakeKGlobalAccel kglobalaccel({{QStringLiteral("Show Desktop"),
                                        QStringLiteral("Peek at Desktop"),
                                        holderComponent,
                                        QStringLiteral("KWin"),
                                        QStringLiteral("default"),
                                        QStringLiteral("Default Context"),
                                        {qtCtrlAltSpace},
                                        {qtCtrlAltSpace}}});
        QVERIFY(kglobalaccel.start());
        PortalShortcutSource source(QDBusConnection::sessionBus(), [](bool) {}, {});
        source.bind(ctrlAltSpace);
        QTRY_VERIFY(source.state() != PortalShortcutSource::State::starting);
        QCOMPARE(kglobalaccel.asked, QList<int>{qtCtrlAltSpace});
        QCOMPARE(portal.callsOf(QStringLiteral("CreateSession")).size(), proposed ? 1 : 0);
        if (proposed) {
            QCOMPARE(source.state(), PortalShortcutSource::State::bound);
            QVERIFY(source.heldBy().isEmpty());
        } else {
            QCOMPARE(source.state(), PortalShortcutSource::State::failed);
            QCOMPARE(source.heldBy(), QStringLiteral("\u201cPeek at Desktop\u201d (KWin)"));
            QVERIFY2(source.problem().contains(QStringLiteral("already uses")),
                     qPrintable(source.problem()));
        }
    }

    // What the desktop says it bound is what counts: the trigger the user chose in GNOME
    // 48's dialog, or none at all where the desktop keeps the shortcut without a key.
    void desktopsWordIsTheTrigger_data() {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QString>("trigger");
        Behaviour gnome;
        gnome.bindsInCreateSession = false;
        gnome.dialogTrigger = QStringLiteral("LOGO+ALT+d");
        QTest::newRow("GNOME: another trigger chosen in the dialog")
            << gnome << true << QStringLiteral("Bound: LOGO+ALT+d");
        Behaviour noKey;
        noKey.describesNoKey = true;
        QTest::newRow("KDE: kept without a key") << noKey << false << QString();
    }

    void desktopsWordIsTheTrigger() {
        QFETCH(Behaviour, behaviour);
        QFETCH(bool, bound);
        QFETCH(QString, trigger);
        FakePortal portal(behaviour);
        QVERIFY(portal.start());
        PortalShortcutSource source(QDBusConnection::sessionBus(), [](bool) {}, {});
        source.bind(ctrlAltSpace);
        QTRY_VERIFY(source.state() != PortalShortcutSource::State::starting);
        if (bound) {
            QCOMPARE(source.state(), PortalShortcutSource::State::bound);
            QCOMPARE(source.trigger(), trigger);
        } else {
            QCOMPARE(source.state(), PortalShortcutSource::State::failed);
            QVERIFY2(source.problem().contains(QStringLiteral("without a key")),
                     qPrintable(source.problem()));
        }
    }

    // Press on the first Activated, release on Deactivated; the repeats while it is held,
    // and another application's session or shortcut, are nothing.
    void pressAndRelease() {
        FakePortal portal({});
        QVERIFY(portal.start());
        QList<bool> transitions;
        PortalShortcutSource source(QDBusConnection::sessionBus(),
                                    [&transitions](bool down) { transitions.append(down); }, {});
        source.bind(ctrlAltSpace);
        QTRY_COMPARE(source.state(), PortalShortcutSource::State::bound);
        const QString ours = portal.session();
        const QString id = QStringLiteral("dictation");
        portal.emitShortcut(
            "Activated", QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/other"), id);
        portal.emitShortcut("Activated", ours, QStringLiteral("something-else"));
        for (int repeat = 0; repeat < 4; ++repeat) {
            portal.emitShortcut("Activated", ours, id);
        }
        portal.emitShortcut("Deactivated", ours, id);
        portal.emitShortcut("Deactivated", ours, id);
        portal.emitShortcut("Activated", ours, id);
        QTRY_COMPARE(transitions.size(), 3);
        QTest::qWait(100); // nothing else on its way
        QCOMPARE(transitions, (QList<bool>{true, false, true}));

        // While the recorder listens (no chord wanted) a press is nothing, and a held one
        // is let go.
        source.bind(std::nullopt);
        QCOMPARE(transitions.last(), false);
        portal.emitShortcut("Deactivated", ours, id);
        portal.emitShortcut("Activated", ours, id);
        QTest::qWait(100);
        QCOMPARE(transitions, (QList<bool>{true, false, true, false}));
    }

    // Fn cannot reach a compositor, and a chord without a key has nothing to bind.
    void unbindableShortcuts() {
        FakePortal portal({});
        QVERIFY(portal.start());
        PortalShortcutSource source(QDBusConnection::sessionBus(), [](bool) {}, {});
        source.bind(KeyCombination{KeyCode::space, ModifierFlag::function});
        QCOMPARE(source.state(), PortalShortcutSource::State::failed);
        QVERIFY(!source.problem().isEmpty());
        QTest::qWait(100);
        QVERIFY(portal.callsOf(QStringLiteral("CreateSession")).isEmpty());
    }

    // The paste by keysym, so the layout decides the key: the modifiers the shortcut may
    // still hold are let go, then the chord, each key once the last was taken. The desktop
    // that asks (GNOME) is asked once: its restore token is kept and handed back next time.
    void remoteDesktopPaste() {
        QTemporaryDir state;
        const QString tokenFile = state.filePath(QStringLiteral("orivox/remote-desktop-token"));
        constexpr Keystroke shiftInsert{0x72, ModifierFlag::shift};
        {
            FakePortal portal({true, 0, 0, QStringLiteral("token-1"), {}, false});
            QVERIFY(portal.start());
            auto poster = makeRemoteDesktopKeystrokePoster(tokenFile);
            QVERIFY(poster->post(shiftInsert)); // sent once the session has started
            QTRY_COMPARE(portal.keysyms.size(), 11);
            const QList<std::pair<int, bool>> chord = portal.keysyms.mid(7);
            QCOMPARE(chord, (QList<std::pair<int, bool>>{
                                {0xffe1, true}, {0xff63, true}, {0xff63, false}, {0xffe1, false}}));
            for (const auto& [keysym, down] : portal.keysyms.mid(0, 7)) {
                QVERIFY2(!down, "a modifier was pressed before the chord");
                QVERIFY(keysym >= 0xffe1 && keysym <= 0xffec);
            }
            const QVariantMap select = qdbus_cast<QVariantMap>(
                portal.callsOf(QStringLiteral("SelectDevices")).first().arguments().last());
            QCOMPARE(select.value(QStringLiteral("types")).toUInt(), 1u); // the keyboard
            QCOMPARE(select.value(QStringLiteral("persist_mode")).toUInt(), 2u);
            QVERIFY(!select.contains(QStringLiteral("restore_token")));
            // One session for every paste.
            QVERIFY(poster->post({KeyCode::v, ModifierFlag::control}));
            QTRY_COMPARE(portal.keysyms.size(), 11 + 7 + 4);
            QCOMPARE(portal.keysyms.at(18), (std::pair<int, bool>{0xffe3, true}));
            QCOMPARE(portal.keysyms.at(19), (std::pair<int, bool>{0x76, true}));
            QCOMPARE(portal.callsOf(QStringLiteral("Start")).size(), 1);
        }
        {
            FakePortal portal({});
            QVERIFY(portal.start());
            auto poster = makeRemoteDesktopKeystrokePoster(tokenFile);
            QVERIFY(poster->post(shiftInsert));
            QTRY_COMPARE(portal.keysyms.size(), 11);
            const QVariantMap select = qdbus_cast<QVariantMap>(
                portal.callsOf(QStringLiteral("SelectDevices")).first().arguments().last());
            QCOMPARE(select.value(QStringLiteral("restore_token")).toString(),
                     QStringLiteral("token-1"));
        }
    }

    // Declined at the desktop's prompt: nothing is typed, the next paste fails (and says so
    // in its status), and the one after asks again.
    void remoteDesktopDeclined() {
        QTemporaryDir state;
        FakePortal portal({true, 0, 1, {}, {}, false});
        QVERIFY(portal.start());
        auto poster = makeRemoteDesktopKeystrokePoster(state.filePath(QStringLiteral("token")));
        QVERIFY(poster->post({KeyCode::v, ModifierFlag::control}));
        QTRY_COMPARE(portal.callsOf(QStringLiteral("Start")).size(), 1);
        QTest::qWait(100);
        QVERIFY(portal.keysyms.isEmpty());
        QVERIFY(!poster->post({KeyCode::v, ModifierFlag::control}));
        QVERIFY(poster->post({KeyCode::v, ModifierFlag::control}));
        QTRY_COMPARE(portal.callsOf(QStringLiteral("Start")).size(), 2);
        QVERIFY(portal.keysyms.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPortals)
#include "tst_portals.moc"

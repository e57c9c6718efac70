// Reduce motion from the desktop: the settings portal, gsettings and kdeglobals, each on its
// own and as they change, and the processing glow stopping when one of them asks.
//
// The test runs on a session bus of its own (it starts itself again under dbus-run-session),
// so the settings portal it plays is seen by nothing else on the test desktop, and the
// machine's own portal (xdg-desktop-portal) cannot be activated in its place.
#include "OverlayScene.h"
#include "overlay/MotionPreference.h"
#include "platform/desktop/ReduceMotionReader.h"
#include "tests/support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include <memory>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)

using namespace orivox;
using orivox::platform::ReduceMotionReader;
using orivox::test::OverlayScene;

namespace {

// The settings portal's Settings interface, answering for one setting.
class FakePortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    enum class Kind {
        Current,       // has ReadOne and Read
        BeforeReadOne, // has only Read (portals before version 2)
        WithoutKey,    // answers NotFound for the setting
    };

    explicit FakePortalSettings(Kind kind, bool animations)
        : m_kind(kind), m_animations(animations) {}

    void change(bool animations) {
        m_animations = animations;
        Q_EMIT SettingChanged(ReduceMotionReader::settingNamespace, ReduceMotionReader::settingKey,
                              QDBusVariant(animations));
    }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key) {
        if (m_kind == Kind::BeforeReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
            return {};
        }
        return answer(nameSpace, key);
    }
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        // Read wraps the value in a second variant.
        const QDBusVariant value = answer(nameSpace, key);
        return QDBusVariant(QVariant::fromValue(value));
    }

Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    QDBusVariant answer(const QString& nameSpace, const QString& key) {
        if (m_kind == Kind::WithoutKey || nameSpace != ReduceMotionReader::settingNamespace ||
            key != ReduceMotionReader::settingKey) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(m_animations);
    }

    Kind m_kind;
    bool m_animations;
};

// The portal service, on a connection of its own, for as long as it lives.
class FakePortal {
public:
    FakePortal(FakePortalSettings::Kind kind, bool animations)
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                     QStringLiteral("fake-portal"))),
          m_settings(kind, animations) {}
    ~FakePortal() {
        m_connection.unregisterObject(ReduceMotionReader::portalPath);
        m_connection.unregisterService(ReduceMotionReader::portalService);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool start() {
        return m_connection.registerObject(ReduceMotionReader::portalPath, &m_settings,
                                           QDBusConnection::ExportAllSlots |
                                               QDBusConnection::ExportAllSignals) &&
               m_connection.registerService(ReduceMotionReader::portalService);
    }
    FakePortalSettings& settings() { return m_settings; }

private:
    QDBusConnection m_connection;
    FakePortalSettings m_settings;
};

// The folders the readers look in, and a `gsettings` that answers from a file.
QString scratch(const QString& name) {
    return orivox::test::scratchDirectory() + QLatin1Char('/') + name;
}
QString kdeglobals() {
    return scratch(QStringLiteral("config/kdeglobals"));
}

void writeFile(const QString& path, const QByteArray& text) {
    QSaveFile file(path); // replaced as a whole, as KDE writes it
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    QVERIFY(file.commit());
}

// What the fake gsettings prints ("true" / "false"); empty makes it fail.
void setGsettingsAnswer(const QByteArray& answer) {
    QFile::remove(scratch(QStringLiteral("bin/answer")));
    if (!answer.isEmpty())
        writeFile(scratch(QStringLiteral("bin/answer")), answer + '\n');
    QFile::remove(scratch(QStringLiteral("bin/calls")));
}

// What the process has mapped as data now (VmData), the measure RLIMIT_DATA bounds.
rlim_t dataSegmentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmData:"))
            return rlim_t(line.mid(7).trimmed().split(' ').value(0).toULongLong()) << 10;
    }
    return 0;
}

bool gsettingsWasAsked() {
    return QFile::exists(scratch(QStringLiteral("bin/calls")));
}

} // namespace

class TestReduceMotion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void parsesKdeglobalsAndGsettings();
    void eachSource_data();
    void eachSource();
    void followsThePortalsChanges();
    void followsKdeglobals();
    void kdeglobalsThatIsNoFile_data();
    void kdeglobalsThatIsNoFile();
    void glowStopsForEachSource_data();
    void glowStopsForEachSource();
};

void TestReduceMotion::initTestCase() {
    ORIVOX_REQUIRE_TEST_ENVIRONMENT();
    QVERIFY(qEnvironmentVariableIsSet("ORIVOX_PRIVATE_BUS"));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(QDir().mkpath(scratch(QStringLiteral("config"))));
    QVERIFY(QDir().mkpath(scratch(QStringLiteral("bin"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch(QStringLiteral("config"))));
    // A gsettings ahead of the real one on PATH: prints the answer file, notes each call, and
    // fails without an answer or for any other key.
    writeFile(scratch(QStringLiteral("bin/gsettings")),
              "#!/bin/sh\n"
              "here=$(dirname \"$0\")\n"
              "echo \"$*\" >>\"$here/calls\"\n"
              "[ \"$*\" = \"get org.gnome.desktop.interface enable-animations\" ] || exit 1\n"
              "[ -f \"$here/answer\" ] || { echo 'No such schema' >&2; exit 1; }\n"
              "cat \"$here/answer\"\n");
    QVERIFY(QFile::setPermissions(scratch(QStringLiteral("bin/gsettings")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", QFile::encodeName(scratch(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));
    QCOMPARE(ReduceMotionReader::defaultKdeglobalsPath(), kdeglobals());
}

void TestReduceMotion::cleanup() {
    QFile::remove(kdeglobals());
    setGsettingsAnswer("true");
}

void TestReduceMotion::parsesKdeglobalsAndGsettings() {
    using R = ReduceMotionReader;
    QCOMPARE(R::animationDurationFactor("[KDE]\nAnimationDurationFactor=0\n"), 0.0);
    QCOMPARE(
        R::animationDurationFactor("[General]\nx=1\n\n[KDE]\n  AnimationDurationFactor = 0.5\n"),
        0.5);
    QCOMPARE(R::animationDurationFactor("[KDE]\nAnimationDurationFactor[$i]=0\n"), 0.0);
    // Only in the [KDE] group, and only a number.
    QVERIFY(!R::animationDurationFactor("[General]\nAnimationDurationFactor=0\n"));
    QVERIFY(!R::animationDurationFactor("[KDE][Sub]\nAnimationDurationFactor=0\n"));
    QVERIFY(!R::animationDurationFactor("[KDE]\nAnimationDurationFactor=none\n"));
    QVERIFY(!R::animationDurationFactor("[KDE]\n# AnimationDurationFactor=0\n"));
    // The last one counts, as in KDE.
    QCOMPARE(R::animationDurationFactor("[KDE]\nAnimationDurationFactor=0\n[KDE]\n"
                                        "AnimationDurationFactor=1\n"),
             1.0);
    QCOMPARE(R::parseGsettingsBoolean("false\n"), false);
    QCOMPARE(R::parseGsettingsBoolean("true\n"), true);
    QVERIFY(!R::parseGsettingsBoolean("No such key\n"));
    QVERIFY(!R::parseGsettingsBoolean(""));
}

void TestReduceMotion::eachSource_data() {
    QTest::addColumn<int>("portal"); // -1: none, else a FakePortalSettings::Kind
    QTest::addColumn<bool>("portalAnimations");
    QTest::addColumn<QByteArray>("gsettings");  // empty: fails
    QTest::addColumn<QByteArray>("kdeglobals"); // empty: no file
    QTest::addColumn<bool>("reduceMotion");
    QTest::addColumn<bool>("asksGsettings");
    const int none = -1;
    const int current = int(FakePortalSettings::Kind::Current);
    const int old = int(FakePortalSettings::Kind::BeforeReadOne);
    const int withoutKey = int(FakePortalSettings::Kind::WithoutKey);
    const QByteArray kdeOff = "[KDE]\nAnimationDurationFactor=0\n";
    QTest::newRow("nothing asks") << none << true << QByteArray("true") << QByteArray() << false
                                  << true;
    QTest::newRow("portal: animations off")
        << current << false << QByteArray("true") << QByteArray() << true << false;
    QTest::newRow("portal: animations on, gsettings not asked")
        << current << true << QByteArray("false") << QByteArray() << false << false;
    QTest::newRow("portal before ReadOne: animations off")
        << old << false << QByteArray("true") << QByteArray() << true << false;
    QTest::newRow("portal without the setting: gsettings off")
        << withoutKey << true << QByteArray("false") << QByteArray() << true << true;
    QTest::newRow("gsettings: animations off")
        << none << true << QByteArray("false") << QByteArray() << true << true;
    QTest::newRow("gsettings fails")
        << none << true << QByteArray() << QByteArray() << false << true;
    QTest::newRow("kdeglobals: factor 0")
        << current << true << QByteArray("true") << kdeOff << true << false;
    QTest::newRow("kdeglobals: factor 0.5")
        << none << true << QByteArray("true") << QByteArray("[KDE]\nAnimationDurationFactor=0.5\n")
        << false << true;
    QTest::newRow("kdeglobals: other group")
        << none << true << QByteArray("true")
        << QByteArray("[General]\nAnimationDurationFactor=0\n") << false << true;
}

void TestReduceMotion::eachSource() {
    QFETCH(int, portal);
    QFETCH(bool, portalAnimations);
    QFETCH(QByteArray, gsettings);
    QFETCH(QByteArray, kdeglobals);
    QFETCH(bool, reduceMotion);
    QFETCH(bool, asksGsettings);
    std::unique_ptr<FakePortal> fake;
    if (portal >= 0) {
        fake = std::make_unique<FakePortal>(FakePortalSettings::Kind(portal), portalAnimations);
        QVERIFY(fake->start());
    }
    setGsettingsAnswer(gsettings);
    if (!kdeglobals.isEmpty())
        writeFile(::kdeglobals(), kdeglobals);

    ReduceMotionReader reader;
    QSignalSpy changed(&reader, &ReduceMotionReader::reduceMotionChanged);
    QTRY_VERIFY_WITH_TIMEOUT(reader.isSettled(), 10000);
    QCOMPARE(reader.reduceMotion(), reduceMotion);
    QCOMPARE(changed.count(), reduceMotion && kdeglobals.isEmpty() ? 1 : 0);
    QCOMPARE(gsettingsWasAsked(), asksGsettings);
}

void TestReduceMotion::followsThePortalsChanges() {
    FakePortal fake(FakePortalSettings::Kind::Current, true);
    QVERIFY(fake.start());
    ReduceMotionReader reader;
    QTRY_VERIFY_WITH_TIMEOUT(reader.isSettled(), 10000);
    QVERIFY(!reader.reduceMotion());
    QSignalSpy changed(&reader, &ReduceMotionReader::reduceMotionChanged);
    fake.settings().change(false);
    QVERIFY(changed.wait(10000));
    QVERIFY(reader.reduceMotion());
    fake.settings().change(true);
    QVERIFY(changed.wait(10000));
    QVERIFY(!reader.reduceMotion());
    QVERIFY(!gsettingsWasAsked());
}

void TestReduceMotion::followsKdeglobals() {
    setGsettingsAnswer("true");
    ReduceMotionReader reader;
    QTRY_VERIFY_WITH_TIMEOUT(reader.isSettled(), 10000);
    QVERIFY(!reader.reduceMotion());
    // The file appearing, replaced with another value, and going.
    writeFile(kdeglobals(), "[KDE]\nAnimationDurationFactor=0\n");
    QTRY_VERIFY_WITH_TIMEOUT(reader.reduceMotion(), 10000);
    writeFile(kdeglobals(), "[KDE]\nAnimationDurationFactor=1\n");
    QTRY_VERIFY_WITH_TIMEOUT(!reader.reduceMotion(), 10000);
    writeFile(kdeglobals(), "[General]\nColorScheme=Breeze\n[KDE]\nAnimationDurationFactor=0\n");
    QTRY_VERIFY_WITH_TIMEOUT(reader.reduceMotion(), 10000);
    QVERIFY(QFile::remove(kdeglobals()));
    QTRY_VERIFY_WITH_TIMEOUT(!reader.reduceMotion(), 10000);
}

// A pipe or an endless device at kdeglobals: read at start on the main thread, it must
// neither wait for a writer (Orivox would never become ready) nor read without end.
void TestReduceMotion::kdeglobalsThatIsNoFile_data() {
    QTest::addColumn<QString>("occupant");
    QTest::newRow("pipe") << QStringLiteral("pipe");
    QTest::newRow("link to a pipe") << QStringLiteral("link to pipe");
    QTest::newRow("link to /dev/zero") << QStringLiteral("link to zero");
}

void TestReduceMotion::kdeglobalsThatIsNoFile() {
    QFETCH(QString, occupant);
    const QString pipe = scratch(QStringLiteral("pipe"));
    QFile::remove(pipe);
    if (occupant == u"pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(kdeglobals()).constData(), 0600), 0);
    } else if (occupant == u"link to pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link(pipe, kdeglobals()));
    } else {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), kdeglobals()));
    }
    setGsettingsAnswer("true");

    // A read that blocks is let go by a writer after two seconds, and one without end stops
    // at a memory bound of a few hundred megabytes, so either fails the test rather than
    // hanging it or exhausting the machine.
    std::atomic<bool> constructed{false};
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        for (int i = 0; i < 200 && !constructed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!constructed) {
            released = true;
            const int fd =
                ::open(QFile::encodeName(kdeglobals()).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_DATA, &saved), 0);
    rlimit bounded = saved;
    bounded.rlim_cur = std::min<rlim_t>(saved.rlim_cur, dataSegmentBytes() + (rlim_t(512) << 20));
    ::setrlimit(RLIMIT_DATA, &bounded);
    std::unique_ptr<ReduceMotionReader> reader;
    bool exhausted = false;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a regular file"));
    try {
        reader = std::make_unique<ReduceMotionReader>();
    } catch (const std::bad_alloc&) {
        exhausted = true;
    }
    ::setrlimit(RLIMIT_DATA, &saved);
    constructed = true;
    releaser.join();
    QVERIFY2(!released, "reading kdeglobals waited for a writer");
    QVERIFY2(!exhausted, "reading kdeglobals did not stop");
    QTRY_VERIFY_WITH_TIMEOUT(reader->isSettled(), 10000);
    QVERIFY(!reader->reduceMotion());
    QFile::remove(kdeglobals());
    QFile::remove(pipe);
}

void TestReduceMotion::glowStopsForEachSource_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("none") << "none";
    QTest::newRow("portal") << "portal";
    QTest::newRow("gsettings") << "gsettings";
    QTest::newRow("kdeglobals") << "kdeglobals";
}

void TestReduceMotion::glowStopsForEachSource() {
    QFETCH(QString, source);
    // Each source alone asks for reduced motion; the others say animations are on.
    std::unique_ptr<FakePortal> fake;
    if (source == u"portal") {
        fake = std::make_unique<FakePortal>(FakePortalSettings::Kind::Current, false);
        QVERIFY(fake->start());
    }
    setGsettingsAnswer(source == u"gsettings" ? "false" : "true");
    if (source == u"kdeglobals")
        writeFile(kdeglobals(), "[KDE]\nAnimationDurationFactor=0\n");

    OverlayScene scene;
    LOAD_SCENE(
        scene,
        QStringLiteral("ProcessingGlow { size: 30; reduceMotion: MotionPreference.reduceMotion }"),
        QSize(40, 40));
    auto* preference = qmlEngine(scene.view())
                           ->singletonInstance<MotionPreference*>(
                               qmlTypeId("Orivox.Overlay", 1, 0, "MotionPreference"));
    QVERIFY(preference);
    QTRY_VERIFY_WITH_TIMEOUT(preference->reader().isSettled(), 10000);
    QQuickItem* arc = scene.find(QStringLiteral("glowArc"));
    auto* spin = scene.findObject<QObject>(QStringLiteral("glowSpin"));
    QVERIFY(arc && spin);
    if (source == u"none") {
        QVERIFY(!preference->reduceMotion());
        QVERIFY(spin->property("running").toBool());
        const qreal start = arc->rotation();
        QTRY_VERIFY(arc->rotation() != start);
        return;
    }
    QVERIFY(preference->reduceMotion());
    QCOMPARE(scene.view()->property("reduceMotion").toBool(), true);
    QVERIFY(!spin->property("running").toBool());
    QCOMPARE(arc->rotation(), 0.0);
    QVERIFY(scene.renderFrames(5));
    QCOMPARE(arc->rotation(), 0.0);
}

int main(int argc, char** argv) {
    // A session bus of our own: the portal this test plays must not answer anyone else, and
    // no portal of the machine may take its name first.
    orivox::test::restartOnPrivateBus(argc, argv);
    QGuiApplication app(argc, argv);
    TestReduceMotion test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reduce_motion.moc"

// The audio server's microphones as the settings window lists them, and the level of the
// chosen one, against the test desktop's PulseAudio: a source that is loaded or unloaded
// shows without asking again, monitors are never listed, and the level follows what the
// source hears and nothing else.

#include "platform/audio/InputSourceList.h"
#include "tests/support/Process.h"
#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using orivox::platform::InputSource;
using orivox::platform::InputSourceList;
using orivox::test::runProcess;

namespace {

QString pactl(const QStringList& arguments) {
    return runProcess(QStringLiteral("pactl"), arguments, {}, 5000).text().trimmed();
}

bool listed(const InputSourceList& list, const QString& name) {
    return std::any_of(list.sources().cbegin(), list.sources().cend(),
                       [&](const InputSource& s) { return s.name == name; });
}

// A tone played into a sink until stopped.
std::unique_ptr<QProcess> playTone(const QString& sink) {
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("sox -q -n -r 48000 -c 2 -b 16 -t raw - synth 20 sine 440 "
                                   "vol 0.5 | pacat --playback --raw --device=%1")
                        .arg(sink)});
    process->waitForStarted();
    return process;
}

} // namespace

class TestInputSources : public QObject {
    Q_OBJECT

    QString m_sinkModule;
    QString m_sourceModule;

    bool plug() {
        m_sourceModule =
            pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                   QStringLiteral("master=orivox_list.monitor"),
                   QStringLiteral("source_name=orivox_list_src"),
                   QStringLiteral("source_properties='device.description=\"Test "
                                  "headset\"'")});
        return !m_sourceModule.isEmpty();
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        m_sinkModule = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=orivox_list")});
        QVERIFY(!m_sinkModule.isEmpty());
    }

    void cleanupTestCase() {
        if (!m_sourceModule.isEmpty())
            pactl({QStringLiteral("unload-module"), m_sourceModule});
        if (!m_sinkModule.isEmpty())
            pactl({QStringLiteral("unload-module"), m_sinkModule});
    }

    void followsTheServerOnlyWhileActive() {
        InputSourceList list;
        QVERIFY(list.sources().isEmpty()); // nothing asked before activation
        list.setActive(true);
        QTRY_VERIFY(listed(list, QStringLiteral("vmic_src")));
        for (const InputSource& source : list.sources())
            QVERIFY2(!source.name.endsWith(QStringLiteral(".monitor")), qPrintable(source.name));
        QVERIFY(!listed(list, QStringLiteral("orivox_list_src")));

        QSignalSpy changed(&list, &InputSourceList::sourcesChanged);
        QVERIFY(plug());
        QTRY_VERIFY(listed(list, QStringLiteral("orivox_list_src")));
        const auto it =
            std::find_if(list.sources().cbegin(), list.sources().cend(), [](const InputSource& s) {
                return s.name == QStringLiteral("orivox_list_src");
            });
        QCOMPARE(it->description, QStringLiteral("Test headset"));
        QVERIFY(pactl({QStringLiteral("unload-module"), m_sourceModule}).isEmpty());
        m_sourceModule.clear();
        QTRY_VERIFY(!listed(list, QStringLiteral("orivox_list_src")));
        QVERIFY(changed.count() >= 2);

        // Inactive, it holds nothing and hears nothing of the server.
        list.setActive(false);
        QVERIFY(list.sources().isEmpty());
        changed.clear();
        QVERIFY(plug());
        QTest::qWait(500);
        QCOMPARE(changed.count(), 0);
        QVERIFY(list.sources().isEmpty());
        // Active again, it starts from what is there now.
        list.setActive(true);
        QTRY_VERIFY(listed(list, QStringLiteral("orivox_list_src")));
        QVERIFY(pactl({QStringLiteral("unload-module"), m_sourceModule}).isEmpty());
        m_sourceModule.clear();
    }

    // The level is the chosen source's: a tone into another source leaves it at rest; one
    // into it moves it; a source unplugged while metered falls to zero.
    void levelIsTheChosenSourcesOwn() {
        QVERIFY(plug());
        InputSourceList list;
        list.setMeteredSource(QStringLiteral("orivox_list_src"));
        list.setActive(true);
        QTRY_VERIFY(listed(list, QStringLiteral("orivox_list_src")));
        {
            auto elsewhere = playTone(QStringLiteral("vmic"));
            QTest::qWait(800);
            QVERIFY2(list.level() < 0.01, qPrintable(QString::number(list.level())));
        }
        auto tone = playTone(QStringLiteral("orivox_list"));
        QTRY_VERIFY_WITH_TIMEOUT(list.level() > 0.3, 5000);
        QVERIFY(list.level() <= 1.0);
        QVERIFY(pactl({QStringLiteral("unload-module"), m_sourceModule}).isEmpty());
        m_sourceModule.clear();
        QTRY_COMPARE(list.level(), 0.0);
        list.setActive(false);
        QCOMPARE(list.level(), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestInputSources)
#include "tst_input_sources.moc"

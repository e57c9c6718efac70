// Orivox.Core: the one AppState and what QML reads of it, on a real dictation over fakes.
#include "core/qml/AppStateSingleton.h"
#include "core/qml/DictationModel.h"
#include "tests/support/DictationRig.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Runs a dictation through the rig's scripted speech and checks that QML bindings on AppState and
// DictationModel follow it. Each test builds a Scene, whose load() hands the rig's AppState to
// AppStateSingleton and then creates the reader object from readerQml. The tests drive that
// AppState from C++ and read the results back through the reader's properties. The instance
// pointer is shared by the whole process, so cleanup() clears it after each test.
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)

using namespace orivox;
using Kind = DictationPhase::Kind;

namespace {
// Everything the overlay's root reads, as plain properties of one object.
const char* const readerQml = R"(import QtQuick
import Orivox.Core
QtObject {
    property string status: AppState.statusMessage
    property string interim: AppState.interimTranscript
    property int kind: DictationModel.phaseKind
    property bool reviewing: DictationModel.phaseKind === PhaseKind.Reviewing
    property bool hold: DictationModel.activationMode === ActivationMode.HoldToSpeak
    property string goal: DictationModel.goal
    property var requirements: DictationModel.requirements
    property string shortcut: DictationModel.shortcutName
    property real calm: DictationModel.calmLevel
    function sample() { DictationModel.sampleWaveform(); }
}
)";
} // namespace

class TestCoreBridge : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order: the reader with its bindings first, then the engine,
    // then the rig with the AppState they read. Keep the rig first.
    struct Scene {
        test::DictationRig rig{
            test::SpeechScript::finalOnClose("Add a retry to the upload, and log every failure")};
        std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
        std::unique_ptr<QObject> reader;

        bool load() {
            // This must come before create(): the reader's bindings look up the singletons while
            // it is being built.
            AppStateSingleton::setInstance(rig.state.get());
            QQmlComponent component(engine.get());
            component.setData(readerQml, QUrl());
            reader.reset(component.create());
            if (!reader)
                qWarning().noquote() << component.errorString();
            return bool(reader);
        }
        // The name must be one declared in readerQml. An unknown one gives an invalid QVariant,
        // which converts to 0, false or an empty string, so a misspelt name could pass a check for
        // such a value.
        [[nodiscard]] QVariant read(const char* name) const { return reader->property(name); }
    };

private Q_SLOTS:
    // Runs after every test, failed ones too, when the test's local Scene is already gone, so the
    // next test does not start with a pointer to the old AppState.
    void cleanup() { AppStateSingleton::setInstance(nullptr); }

    void qmlFollowsTheDictationIntoReviewing() {
        Scene s;
        QVERIFY(s.load());
        QCOMPARE(s.read("kind").toInt(), int(Kind::idle));
        QCOMPARE(s.read("status").toString(), s.rig.state->statusMessage());
        QCOMPARE(s.read("hold").toBool(), false);
        QCOMPARE(s.read("shortcut").toString(), s.rig.state->shortcut().displayName());

        s.rig.state->setActivationMode(ActivationMode::holdToSpeak);
        QCOMPARE(s.read("hold").toBool(), true);

        s.rig.state->setIntentCheckEnabled(true);
        QVERIFY(s.rig.startListening());
        QCOMPARE(s.read("kind").toInt(), int(Kind::listening));
        QCOMPARE(s.read("status").toString(), QStringLiteral("Listening"));
        s.rig.feedBuffer();
        s.rig.state->endDictation();
        QVERIFY(s.rig.waitFor(Kind::reviewing));
        QCOMPARE(s.read("reviewing").toBool(), true);
        const IntentCheck& check = s.rig.state->phase().intentCheck();
        // Without this, two empty strings would compare equal below and prove nothing.
        QVERIFY(!check.goal().isEmpty());
        QCOMPARE(s.read("goal").toString(), check.goal());
        QCOMPARE(s.read("requirements").toStringList(), check.requirements());

        s.rig.state->cancelDictation();
        QCOMPARE(s.read("reviewing").toBool(), false);
        // The goal belongs to the review, so leaving that phase must empty it in QML as well.
        QCOMPARE(s.read("goal").toString(), QString());
    }

    // QML sees a new frame only when it samples, never once per packet.
    void waveformReachesQmlOnlyWhenSampled() {
        Scene s;
        QVERIFY(s.load());
        // The engine's own instance, the one the reader's bindings use, so the spy sees the same
        // signals as QML.
        auto* model = s.engine->singletonInstance<DictationModel*>(
            qmlTypeId("Orivox.Core", 1, 0, "DictationModel"));
        QVERIFY(model);
        QSignalSpy changes(model, &DictationModel::waveformChanged);
        QVERIFY(s.rig.startListening());
        for (int i = 0; i < 20; ++i)
            s.rig.state->waveform().push(0.8);
        // Shows that the pushes did raise the level; otherwise the two zero checks below would
        // pass for a silent waveform.
        QVERIFY(s.rig.state->waveform().frame().calmLevel > 0);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(s.read("calm").toDouble(), 0.0);

        QMetaObject::invokeMethod(s.reader.get(), "sample");
        QCOMPARE(changes.count(), 1);
        QCOMPARE(s.read("calm").toDouble(), s.rig.state->waveform().frame().calmLevel);
        // The same frame again changes nothing.
        QMetaObject::invokeMethod(s.reader.get(), "sample");
        QCOMPARE(changes.count(), 1);
    }

    // The engine never owns the application's AppState.
    void engineLeavesAppStateAlive() {
        Scene s;
        QVERIFY(s.load());
        QCOMPARE(s.read("kind").toInt(), int(Kind::idle));
        // A QPointer turns null when its object is destroyed, so it tells whether deleting the
        // engine took the AppState with it.
        QPointer<AppState> state(s.rig.state.get());
        s.reader.reset();
        s.engine.reset();
        QVERIFY(state);
    }
};

QTEST_GUILESS_MAIN(TestCoreBridge)
#include "tst_core_bridge.moc"

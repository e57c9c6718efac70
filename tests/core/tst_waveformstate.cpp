/*
 * These tests fix the arithmetic that turns a stream of loudness samples into smooth values for a
 * waveform. Each push() maps the sample x to m = x^0.68, with quiet or unusable input counting as
 * 0, and moves the level, calm level, voice activity and pulse towards new targets. The motion
 * phase then advances by a step computed from those fresh values. All state lives in one frame, so
 * the order of pushes matters and a repeated sample gives a different result until the values
 * settle.
 */
#include "core/WaveformState.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace orivox;

class WaveformStateTest : public QObject {
    Q_OBJECT

    static constexpr double eightPi = 25.132741228718345;

    static void pushMany(WaveformState& w, double x, int n) {
        for (int i = 0; i < n; ++i) {
            w.push(x);
        }
    }

private Q_SLOTS:
    void startsAtZero() {
        WaveformState w;
        QCOMPARE(w.frame(), WaveformFrame{});
    }

    // From a level near 1, seven silent pushes leave 0.52^7, about 0.0103. The eighth would give
    // 0.0053, which is below 0.01 and therefore becomes exactly 0.
    void silenceDecaysLevelAndSnaps() {
        WaveformState w;
        pushMany(w, 1.0, 5);
        double previous = w.frame().level;
        int calls = 0;
        while (w.frame().level > 0) {
            w.push(0.0);
            ++calls;
            if (w.frame().level > 0) {
                // Falling keeps 52 % per call.
                QVERIFY(std::abs(w.frame().level - previous * 0.52) < 1e-12);
                QVERIFY(w.frame().level >= 0.01);
            }
            previous = w.frame().level;
            // Stops the loop if the level never reaches exactly 0, which a pure decay would take
            // very long to do.
            QVERIFY(calls < 20);
        }
        // Keep going: every value snaps to rest; the phase stays where it was.
        pushMany(w, 0.0, 40);
        const WaveformFrame f = w.frame();
        QCOMPARE(f.calmLevel, 0.0);
        QCOMPARE(f.voiceActivity, 0.0);
        QCOMPARE(f.speechPulse, 0.0);
        QVERIFY(f.motionPhase > 0);
        const double phase = f.motionPhase;
        w.push(0.0);
        QCOMPARE(w.frame().motionPhase, phase);
    }

    void constantFullInputRisesFast() {
        WaveformState w;
        w.push(1.0);
        QVERIFY(std::abs(w.frame().level - 0.96) < 1e-12);
        w.push(1.0);
        // Rising closes 96 % of the gap, so 4 % of it is left each time: 0.96 after one push,
        // 0.9984 after two.
        QVERIFY(std::abs(w.frame().level - (1 - 0.04 * 0.04)) < 1e-12);
        pushMany(w, 1.0, 10);
        QVERIFY(w.frame().level > 0.999999);
        QVERIFY(w.frame().voiceActivity > 0.99);
        QVERIFY(w.frame().calmLevel > 0.99);
    }

    void voiceActivityTargetIsFullAbove0122() {
        // level just above 0.122 gives target activity 1 → activity rises by 0.88 of the gap.
        WaveformState w;
        // Solves 0.96 · x^0.68 = 0.1225 for x, about 0.048, so the first level lands just over the
        // threshold.
        const double x = std::pow(0.1225 / 0.96, 1 / 0.68); // first push: level = 0.96 m
        w.push(x);
        QVERIFY(w.frame().level > 0.122);
        QVERIFY(std::abs(w.frame().voiceActivity - 0.88) < 1e-9);
    }

    void jumpFromSilenceGivesFullPulse() {
        WaveformState w;
        w.push(0.5);
        // m = 0.5^0.68 ≈ 0.6242; reference = calm level (≈0.3236): (m − r)·3.8 > 1.
        QVERIFY(std::abs(w.frame().level - 0.96 * std::pow(0.5, 0.68)) < 1e-12);
        // The product is about 1.14 and is capped at 1; a rising pulse covers 92 % of the gap from
        // 0.
        QVERIFY(std::abs(w.frame().speechPulse - 0.92) < 1e-12);
        // A steady input: the reference follows the level, so the pulse falls back.
        pushMany(w, 0.5, 30);
        QCOMPARE(w.frame().speechPulse, 0.0);
    }

    void inputsAreMappedIntoRange_data() {
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("equivalent");
        QTest::newRow("above 1") << 7.0 << 1.0;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 1.0;
        QTest::newRow("negative") << -0.5 << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("below the gate") << 0.0079 << 0.0;
    }

    void inputsAreMappedIntoRange() {
        QFETCH(double, input);
        QFETCH(double, equivalent);
        WaveformState a, b;
        // Both start from the same moving state, so a bad sample must decay exactly as silence
        // does, not merely leave a resting frame alone.
        for (WaveformState* w : {&a, &b}) {
            pushMany(*w, 0.6, 3);
        }
        a.push(input);
        b.push(equivalent);
        QCOMPARE(a.frame(), b.frame());
    }

    // 0.008 itself passes, while 0.0079 counts as silence in the rows above.
    void gateIsInclusive() {
        WaveformState w;
        w.push(0.008);
        QVERIFY(w.frame().level > 0);
    }

    void phaseHoldsWithoutVoiceActivity() {
        WaveformState w;
        for (double x : {0.0, -1.0, 0.005, std::numeric_limits<double>::quiet_NaN()}) {
            w.push(x);
            QCOMPARE(w.frame(), WaveformFrame{});
        }
    }

    void phaseWrapsBeforeStepping() {
        WaveformState w;
        WaveformFrame start;
        // The phase is set past one full turn of 8π, so the turn must be taken off first: 0.5 plus
        // the step is expected.
        start.motionPhase = eightPi + 0.5;
        w.setFrame(start);
        w.push(1.0);
        const WaveformFrame f = w.frame();
        // The step uses the values after the push, here about (0.96 · 0.14 + 0.012 + 0.92 · 0.1) ·
        // 0.88 = 0.21. With no voice activity it is 0, which is why silence holds the phase.
        const double step = (f.level * 0.14 + 0.012 + f.speechPulse * 0.1) * f.voiceActivity;
        QVERIFY(step > 0);
        QVERIFY(std::abs(f.motionPhase - (0.5 + step)) < 1e-9);

        // Loud speech for a long time: the phase never runs away past 8π plus one step.
        pushMany(w, 1.0, 2000);
        // The largest possible step is 0.14 + 0.012 + 0.1 = 0.252. Wrapping comes before stepping,
        // so the phase may end that far past 8π.
        QVERIFY(w.frame().motionPhase < eightPi + 0.3);
    }

    void announcesChangesOnly() {
        WaveformState w;
        QSignalSpy spy(&w, &WaveformState::frameChanged);
        w.push(0.0);
        // Silence at rest leaves the frame equal, so no signal is sent and nothing is redrawn
        // needlessly.
        QCOMPARE(spy.count(), 0);
        w.push(0.7);
        QCOMPARE(spy.count(), 1);
        w.setFrame(WaveformFrame{});
        QCOMPARE(spy.count(), 2);
        QCOMPARE(w.frame(), WaveformFrame{});
    }

    // Property names are looked up as strings here, so renaming one breaks its readers without a
    // compile error.
    void frameIsReadableThroughTheMetaObject() {
        WaveformState w;
        w.push(0.9);
        const QMetaProperty frame =
            w.metaObject()->property(w.metaObject()->indexOfProperty("frame"));
        QVERIFY(frame.hasNotifySignal());
        const QVariant value = frame.read(&w);
        const QMetaObject& gadget = WaveformFrame::staticMetaObject;
        const QMetaProperty level = gadget.property(gadget.indexOfProperty("level"));
        // readOnGadget() reads straight from the frame stored inside the variant, so the variant
        // must outlive the call.
        QCOMPARE(level.readOnGadget(value.constData()).toDouble(), w.frame().level);
        QVERIFY(gadget.indexOfProperty("motionPhase") >= 0);
    }
};

// No event loop is needed: the signal spy is called directly within push() and setFrame().
QTEST_APPLESS_MAIN(WaveformStateTest)
#include "tst_waveformstate.moc"

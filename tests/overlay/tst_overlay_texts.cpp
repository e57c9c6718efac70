// The overlay's texts: the capsule's detail line and summary, the card's requirement lines,
// and the phase and mode values the views take, as C++ and as QML call them.
#include "core/ActivationMode.h"
#include "core/AppState.h"
#include "overlay/OverlayTexts.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Checks the overlay's text functions twice: called from C++ with tables of inputs, and through
// the OverlayTexts singleton in a small QML object made for each row. The static_asserts tie the
// views' enum values to core's at compile time. Whether Escape cancels is a process-wide setting
// that detailLine() switches off and on again; the rows that expect "Esc cancels", the QML ones
// included, need it on. The imports link the static QML plugins in, so that the engine can resolve
// the modules.
Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)

using namespace orivox;
using namespace Qt::Literals::StringLiterals;

// The views' phase and mode values are core's, so the bridge over AppState can pass core's
// values through as they are.
static_assert(int(PhaseKind::Idle) == int(DictationPhase::Kind::idle));
static_assert(int(PhaseKind::Listening) == int(DictationPhase::Kind::listening));
static_assert(int(PhaseKind::Processing) == int(DictationPhase::Kind::processing));
static_assert(int(PhaseKind::Reviewing) == int(DictationPhase::Kind::reviewing));
static_assert(int(PhaseKind::Success) == int(DictationPhase::Kind::success));
static_assert(int(PhaseKind::Failure) == int(DictationPhase::Kind::failure));
// The mode is passed as a plain int as well, so a reordered enum has to fail here: at run time it
// would merely show the hint of the other mode.
static_assert(int(ActivationModeKey::TapToToggle) == int(ActivationMode::tapToToggle));
static_assert(int(ActivationModeKey::HoldToSpeak) == int(ActivationMode::holdToSpeak));

// Qt Test pairs the slots by name: it calls x_data() to fill the table, then x() once for each
// row. QFETCH finds a column by the name given to addColumn, so the two must be changed together.
class TestOverlayTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void detailLine_data();
    void detailLine();
    void hintOnTwoLines_data();
    void hintOnTwoLines();
    void summaryLine_data();
    void summaryLine();
    void moreRequirements_data();
    void moreRequirements();
    void qmlCallsTheSameTexts_data();
    void qmlCallsTheSameTexts();
};

void TestOverlayTexts::detailLine_data() {
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    const QString shortcut = QStringLiteral("Ctrl+Alt+Space");
    const int tap = ActivationModeKey::TapToToggle;
    const int hold = ActivationModeKey::HoldToSpeak;
    // Listening shows only the key hint, never the transcript (the summary here).
    QTest::newRow("listening, tap")
        << int(PhaseKind::Listening) << tap << u"Press Ctrl+Alt+Space to finish · Esc cancels"_s;
    QTest::newRow("listening, hold")
        << int(PhaseKind::Listening) << hold << u"Release Ctrl+Alt+Space · Esc cancels"_s;
    // Both modes expect the same line here, since the key no longer matters once the recording has
    // ended.
    QTest::newRow("processing, tap")
        << int(PhaseKind::Processing) << tap << u"Finishing your prompt"_s;
    QTest::newRow("processing, hold")
        << int(PhaseKind::Processing) << hold << u"Finishing your prompt"_s;
    // Outside listening and processing the detail is the summary as passed in, whatever the mode:
    // four phases by two modes give eight rows.
    for (const auto& [name, phase] :
         {std::pair{"idle", PhaseKind::Idle}, std::pair{"reviewing", PhaseKind::Reviewing},
          std::pair{"success", PhaseKind::Success}, std::pair{"failure", PhaseKind::Failure}}) {
        for (const int mode : {tap, hold}) {
            // addRow() formats the row's name printf-style, giving for example "idle, tap" and
            // "failure, hold", so a failing combination can be told from the output.
            QTest::addRow("%s, %s", name, mode == tap ? "tap" : "hold")
                << int(phase) << mode << u"the summary"_s;
        }
    }
}

void TestOverlayTexts::detailLine() {
    QFETCH(int, phase);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    const QString detail =
        overlay::detail(PhaseKind::Kind(phase), ActivationModeKey::Mode(mode),
                        QStringLiteral("Ctrl+Alt+Space"), QStringLiteral("the summary"));
    // The setting has not been touched yet in the first row, so the listening hint with "Esc
    // cancels" is also what the default gives.
    QCOMPARE(detail, expected);
    // The separator is a space, U+00B7 and a space.
    if (phase == PhaseKind::Listening)
        QVERIFY(detail.contains(QStringLiteral(" \u00b7 ")));

    // Where Escape never reaches Orivox (the portal's shortcut), the hint does not offer it.
    overlay::setEscapeCancels(false);
    const QString withoutEscape =
        overlay::detail(PhaseKind::Kind(phase), ActivationModeKey::Mode(mode),
                        QStringLiteral("Ctrl+Alt+Space"), QStringLiteral("the summary"));
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the setting off for the rows and tests that follow.
    overlay::setEscapeCancels(true);
    // The separator has to go together with the offer: "Release Ctrl+Alt+Space · Esc cancels"
    // becomes "Release Ctrl+Alt+Space", with no dot left at the end. The other phases never
    // mention Escape and stay as they were.
    if (phase == PhaseKind::Listening)
        QCOMPARE(withoutEscape, QString(expected).remove(QStringLiteral(" \u00b7 Esc cancels")));
    else
        QCOMPARE(withoutEscape, expected);
}

// The line break takes the place of the space after the separator, so the dot stays at the end of
// the first line and the second starts with "Esc".
void TestOverlayTexts::hintOnTwoLines_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tap") << u"Press Ctrl+Alt+Space to finish · Esc cancels"_s
                         << u"Press Ctrl+Alt+Space to finish ·\nEsc cancels"_s;
    QTest::newRow("hold") << u"Release fn · Esc cancels"_s << u"Release fn ·\nEsc cancels"_s;
    // A key of that name would be shown with the dot; the break is the hint's own separator.
    QTest::newRow("dot in the key")
        << u"Press A · B to finish · Esc cancels"_s << u"Press A · B to finish ·\nEsc cancels"_s;
    // Text without a separator comes back unchanged, so a caller need not check first whether it
    // holds a key hint.
    QTest::newRow("no separator") << u"Finishing your prompt"_s << u"Finishing your prompt"_s;
}

void TestOverlayTexts::hintOnTwoLines() {
    QFETCH(QString, hint);
    QFETCH(QString, expected);
    QCOMPARE(overlay::hintOnTwoLines(hint), expected);
}

// The rows fix an order of precedence: a transcript wins in every phase tried, then the message if
// the phase is failure, and "Ready" when neither applies.
void TestOverlayTexts::summaryLine_data() {
    QTest::addColumn<QString>("interim");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("transcript first, even in failure")
        << u"send the report"_s << int(PhaseKind::Failure) << u"Cancelled"_s
        << u"send the report"_s;
    QTest::newRow("transcript in success")
        << u"send the report"_s << int(PhaseKind::Success) << QString() << u"send the report"_s;
    QTest::newRow("failure message without a transcript")
        << QString() << int(PhaseKind::Failure) << u"Cancelled"_s << u"Cancelled"_s;
    QTest::newRow("ready otherwise")
        << QString() << int(PhaseKind::Success) << QString() << u"Ready"_s;
    // The same message as in the failure row above, so the phase alone decides that it is dropped.
    QTest::newRow("a message outside failure is not shown")
        << QString() << int(PhaseKind::Idle) << u"Cancelled"_s << u"Ready"_s;
}

void TestOverlayTexts::summaryLine() {
    QFETCH(QString, interim);
    QFETCH(int, phase);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(overlay::summary(interim, PhaseKind::Kind(phase), message), expected);
}

// At most three requirements are listed and the line counts the rest: 14 gives 3 shown and "+ 11
// more". Up to three, the line is empty. In each row, shown plus the number in the line must equal
// count.
void TestOverlayTexts::moreRequirements_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("shown");
    QTest::newRow("none") << 0 << QString() << 0;
    QTest::newRow("two") << 2 << QString() << 2;
    QTest::newRow("three") << 3 << QString() << 3;
    QTest::newRow("four") << 4 << u"+ 1 more"_s << 3;
    QTest::newRow("five") << 5 << u"+ 2 more"_s << 3;
    QTest::newRow("fourteen") << 14 << u"+ 11 more"_s << 3;
}

void TestOverlayTexts::moreRequirements() {
    QFETCH(int, count);
    QFETCH(QString, line);
    QFETCH(int, shown);
    // The line is worked out from the count alone and the list is cut separately below, so both
    // are checked on the same row to keep their limits in step.
    QCOMPARE(overlay::moreRequirementsLine(count), line);
    QStringList requirements;
    // Each text carries its own number, so a wrong choice or a changed order shows up in the
    // comparison.
    for (int i = 0; i < count; ++i)
        requirements.append(QStringLiteral("Requirement %1.").arg(i + 1));
    const QStringList listed = overlay::shownRequirements(requirements);
    // first() requires that shown is not larger than the list, so a new row must keep shown at or
    // below count.
    QCOMPARE(listed, requirements.first(shown)); // the first ones, in order
}

// Each expression is pasted into QML source as it stands, so its enum names are resolved by the
// imported modules, and the quotes within it are escaped for C++ only.
void TestOverlayTexts::qmlCallsTheSameTexts_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    QTest::newRow("detail, listening, hold")
        << "OverlayTexts.detail(PhaseKind.Listening, ActivationMode.HoldToSpeak, "
           "\"fn\", \"s\")"
        << u"Release fn · Esc cancels"_s;
    QTest::newRow("detail, listening, tap")
        << "OverlayTexts.detail(PhaseKind.Listening, ActivationMode.TapToToggle, "
           "\"fn\", \"s\")"
        << u"Press fn to finish · Esc cancels"_s;
    // The optional fifth argument replaces the whole key hint while listening.
    QTest::newRow("detail, listening, stand-in microphone")
        << "OverlayTexts.detail(PhaseKind.Listening, ActivationMode.TapToToggle, "
           "\"fn\", \"s\", \"Chosen microphone not found\")"
        << u"Chosen microphone not found"_s;
    // The same notice has no effect in success, where the summary still shows.
    QTest::newRow("detail, success, stand-in microphone")
        << "OverlayTexts.detail(PhaseKind.Success, ActivationMode.TapToToggle, "
           "\"fn\", \"the summary\", \"Chosen microphone not found\")"
        << u"the summary"_s;
    QTest::newRow("detail, success")
        << "OverlayTexts.detail(PhaseKind.Success, ActivationMode.TapToToggle, "
           "\"fn\", \"the summary\")"
        << u"the summary"_s;
    QTest::newRow("hint on two lines")
        << "OverlayTexts.hintOnTwoLines(\"Release fn · Esc cancels\")"
        << u"Release fn ·\nEsc cancels"_s;
    QTest::newRow("summary, failure")
        << "OverlayTexts.summary(\"\", PhaseKind.Failure, \"No speech\")" << u"No speech"_s;
    QTest::newRow("more line") << "OverlayTexts.moreRequirementsLine(5)" << u"+ 2 more"_s;
    // The value property is a string, so the list is joined; "a|b|c" shows both the cut after
    // three and the order.
    QTest::newRow("listed requirements")
        << "OverlayTexts.shownRequirements([\"a\", \"b\", \"c\", \"d\"]).join(\"|\")" << u"a|b|c"_s;
    QTest::newRow("shortcut hint")
        << "OverlayTexts.shortcutHintName(\"esc\", \"Cancel\")" << u"esc, Cancel"_s;
}

void TestOverlayTexts::qmlCallsTheSameTexts() {
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The source goes in as UTF-8 because an expression may hold the "·" separator.
    component.setData(QStringLiteral("import QtQuick\nimport Orivox.Core\nimport Orivox.Overlay\n"
                                     "QtObject { property string value: %1 }\n")
                          .arg(expression)
                          .toUtf8(),
                      QUrl());
    // A failed import or a syntax error ends the test here with QML's own message, before create()
    // is tried.
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    // Declared after the engine, so it is destroyed before it.
    const std::unique_ptr<QObject> object(component.create());
    QVERIFY(object);
    // If the expression throws, QML logs the error and the property keeps its empty default. No
    // row expects an empty string, so such a call fails here; a new row that did would hide it.
    QCOMPARE(object->property("value").toString(), expected);
}

QTEST_GUILESS_MAIN(TestOverlayTexts)
#include "tst_overlay_texts.moc"

// What a dictation leaves behind: its history entry and outcome, the last one pasted again,
// the sound cues, and the user's clipboard given back. On the dictation rig (fake audio,
// clipboard and keystrokes, the local speech server); the history's file on a real folder.
#include "core/DictationHistory.h"
#include "core/IntentCheckBuilder.h"
#include "platform/HistoryFile.h"
#include "tests/support/DictationRig.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orivox;
using namespace orivox::test;
using Kind = DictationPhase::Kind;
using Outcome = DictationHistory::Outcome;

namespace {

// Expected as it stands where the intent check is off, and as the built instruction where it is
// on.
const QString spoken = QStringLiteral("build a login page, make sure it has a reset link");

// Words arrive as an interim result, then the connection goes as `ending` says.
ConnectionScript wordsThen(QJsonObject ending) {
    // The script never makes these words final, so an entry reading "Add a retry" shows that
    // interim words are kept too.
    return ConnectionScript{std::nullopt,
                            {},
                            {scriptStep("waitForAudio", 384),
                             QJsonObject{{"results", "Add a retry"}, {"isFinal", false}},
                             scriptStep("sleep", 100), std::move(ending)}};
}

// Feeds audio until the phase is `kind` (or the time is up).
bool feedUntil(DictationRig& rig, Kind kind, int timeoutMs = 5000) {
    // qWaitFor repeats the lambda while it processes events, and each pass in the listening phase
    // feeds one more buffer. The audio thus keeps coming until the script has enough to go on, and
    // stops once the phase changes.
    return QTest::qWaitFor(
        [&] {
            if (rig.phase() == Kind::listening) {
                rig.feedBuffer();
            }
            return rig.phase() == kind;
        },
        timeoutMs);
}

// One dictation up to its end request, with audio.
bool speakAndEnd(DictationRig& rig) {
    if (!rig.startListening()) {
        return false;
    }
    for (int i = 0; i < 5; ++i) {
        rig.feedBuffer();
    }
    // Only asks for the end. The final phase comes later through the event loop, so callers wait
    // for it themselves.
    rig.state->endDictation();
    return true;
}

} // namespace

// Most cases build a DictationRig, drive its AppState and read the result off the history and the
// fakes. The settings case puts an AppState together by hand, and the last three use
// DictationHistory alone with a file in a temporary folder. Rigs and histories are local to a
// case, so no entries carry over.
class TestDictationHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function and data row, so a state folder set in the
    // caller's environment does not reach the cases.
    void init() { qunsetenv("XDG_STATE_HOME"); }

    // Every way a dictation with words can end, and what the history keeps of it.
    void outcomes_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Outcome>("outcome");
        // Built from the same words by the same builder, so the review rows follow its wording.
        const QString formatted = IntentCheckBuilder::build(spoken).formattedInstruction();
        QTest::newRow("inserted") << "insert" << spoken << Outcome::inserted;
        QTest::newRow("intent check confirmed") << "confirm" << formatted << Outcome::inserted;
        QTest::newRow("paste refused") << "pasteFails" << spoken << Outcome::pasteFailed;
        QTest::newRow("no accessibility") << "noAccess" << spoken << Outcome::pasteFailed;
        QTest::newRow("cancelled while listening")
            << "cancelListening" << QStringLiteral("Add a retry") << Outcome::cancelled;
        QTest::newRow("cancelled in review") << "cancelReview" << formatted << Outcome::cancelled;
        QTest::newRow("connection cut")
            << "drop" << QStringLiteral("Add a retry") << Outcome::connectionLost;
        QTest::newRow("closed by the service")
            << "close1011" << QStringLiteral("Add a retry") << Outcome::connectionLost;
    }

    void outcomes() {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(Outcome, outcome);
        // Fits the rows that end normally or in review. The three that need interim words replace
        // the connections below.
        SpeechScript script = SpeechScript::finalOnClose(spoken);
        if (how == QLatin1String("drop")) {
            script.connections = {wordsThen(scriptStep("drop", true))};
        } else if (how == QLatin1String("close1011") || how == QLatin1String("cancelListening")) {
            script.connections = {wordsThen(QJsonObject{{"close", 1011}})};
            if (how == QLatin1String("cancelListening")) {
                // Replaces the close set just above: the connection has to stay open until the
                // cancel, or the entry would say connectionLost.
                script.connections = {wordsThen(scriptStep("sleep", 5000))};
            }
        }
        DictationRig rig(script);
        // Only these two rows should stop in the reviewing phase; with the check off, the others
        // go on to the paste without a confirmation.
        const bool review = how == QLatin1String("confirm") || how == QLatin1String("cancelReview");
        rig.state->setIntentCheckEnabled(review);
        rig.poster.failPosting = how == QLatin1String("pasteFails");
        if (how == QLatin1String("noAccess")) {
            rig.permissions.accessibilityStatus = {false, QStringLiteral("no XTest")};
        }

        if (how == QLatin1String("drop") || how == QLatin1String("close1011")) {
            rig.state->beginDictation();
            // The dictation is never asked to end here, so the failure has to come from the
            // connection going away while audio is still being fed.
            QVERIFY(feedUntil(rig, Kind::failure));
        } else if (how == QLatin1String("cancelListening")) {
            rig.state->beginDictation();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    if (rig.phase() == Kind::listening) {
                        rig.feedBuffer();
                    }
                    // Cancelling before any words have arrived would leave nothing to record, so
                    // the cancel waits for the interim transcript.
                    return !rig.state->interimTranscript().isEmpty();
                },
                5000));
            rig.state->cancelDictation();
        } else {
            QVERIFY(speakAndEnd(rig));
            if (review) {
                QVERIFY(rig.waitFor(Kind::reviewing));
                QVERIFY(rig.history.entries().isEmpty()); // not ended yet
                if (how == QLatin1String("confirm")) {
                    rig.state->confirmIntent();
                } else {
                    rig.state->cancelDictation();
                }
            } else {
                // Either final phase ends the wait, so a wrong ending shows up at once in the
                // outcome comparison and not as a timeout.
                QVERIFY(QTest::qWaitFor(
                    [&] { return rig.phase() == Kind::success || rig.phase() == Kind::failure; }));
            }
        }
        // Exactly one entry: an ending that was recorded twice, say as a failure and again as a
        // cancel, fails here.
        QCOMPARE(rig.history.entries().size(), 1);
        const DictationHistory::Entry entry = rig.history.entries().first();
        QCOMPARE(entry.text, text);
        QCOMPARE(entry.outcome, outcome);
        // secsTo is negative when the entry's time is the later one, hence qAbs.
        QVERIFY(qAbs(entry.time.secsTo(QDateTime::currentDateTimeUtc())) < 10);
        // Checked on its own because secsTo compares instants: a local time would pass the line
        // above just as well.
        QCOMPARE(entry.time.timeSpec(), Qt::UTC);
    }

    // Nothing heard, nothing kept; and a transcript's control characters are not kept either.
    void onlyWordsAreKept() {
        // Blanks and line breaks alone count as nothing heard: the dictation ends as a failure and
        // leaves no entry.
        DictationRig blank(SpeechScript::finalOnClose(QStringLiteral(" \n ")));
        blank.state->setIntentCheckEnabled(false);
        QVERIFY(speakAndEnd(blank));
        QVERIFY(blank.waitFor(Kind::failure));
        QVERIFY(blank.history.entries().isEmpty());

        DictationRig controls(SpeechScript::finalOnClose(QStringLiteral("rm -rf\r\x1b[2J now")));
        controls.state->setIntentCheckEnabled(false);
        QVERIFY(speakAndEnd(controls));
        QVERIFY(controls.waitFor(Kind::success));
        // The carriage return and the escape character go, while the printable "[2J" after the
        // escape stays. value(0) gives a default entry if the list is empty, so a missing entry
        // fails the comparison and does not crash.
        QCOMPARE(controls.history.entries().value(0).text, QStringLiteral("rm -rf[2J now"));
        // The history holds the text as it was put on the clipboard, not the raw transcript.
        QCOMPARE(controls.history.entries().value(0).text, *controls.pasteboard.string);
    }

    void keepHistoryOffKeepsNothing() {
        DictationRig rig;
        rig.state->setIntentCheckEnabled(false);
        rig.state->setKeepHistory(false);
        // The optional tells a stored false from nothing stored, which would read as the default,
        // true.
        QCOMPARE(rig.defaults.boolean(AppState::keepHistoryKey), std::optional<bool>(false));
        QVERIFY(speakAndEnd(rig));
        QVERIFY(rig.waitFor(Kind::success));
        QVERIFY(rig.history.entries().isEmpty());
        // Still there for Paste Last Dictation, for this run only.
        QCOMPARE(rig.history.newest().value().text, QStringLiteral("hello world"));
    }

    void settingsAreReadAtStart_data() {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("sounds");
        QTest::addColumn<bool>("restore");
        QTest::newRow("nothing stored") << QVariantMap{} << true << false << false;
        QTest::newRow("all flipped")
            << QVariantMap{{"keepHistory", false}, {"playSounds", true}, {"restoreClipboard", true}}
            << false << true << true;
        // Texts are not interpreted: "no" does not turn the history off, nor do "yes" and "1" turn
        // the others on. The result is the same as with nothing stored.
        QTest::newRow("texts are not Booleans")
            << QVariantMap{{"keepHistory", "no"}, {"playSounds", "yes"}, {"restoreClipboard", "1"}}
            << true << false << false;
    }

    void settingsAreReadAtStart() {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, keep);
        QFETCH(bool, sounds);
        QFETCH(bool, restore);
        FakeDefaultsStore defaults;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            // Keeps the stored type. QVariant's toBool would make "no" a real true, and the row
            // with texts would no longer test texts.
            if (it->typeId() == QMetaType::Bool) {
                defaults.set(it.key(), it->toBool());
            } else {
                defaults.set(it.key(), it->toString());
            }
        }
        // Filling the store is not to be counted; from here on the number shows only what AppState
        // writes.
        defaults.writes = 0;
        FakeSecretStore secrets;
        DictationHistory history{QString()};
        FakeEventSounds cues;
        // Declared after the store, the secrets, the history and the cues, so it is destroyed
        // before the objects whose addresses it was given.
        AppState state(AppState::Environment{&defaults, KeychainStore(secrets), nullptr, nullptr,
                                             nullptr, nullptr, nullptr, &history, &cues, nullptr});
        QCOMPARE(state.keepHistory(), keep);
        QCOMPARE(state.playSounds(), sounds);
        QCOMPARE(state.restoreClipboard(), restore);
        // Reading the setting is not enough: AppState also has to pass it on to the history.
        QCOMPARE(history.keeping(), keep);
        // Sounds on: the sound server is reached at launch, not at the first cue.
        QCOMPARE(cues.prepared, sounds ? 1 : 0);
        // Starting only reads. Defaults are not written back, even over a stored value of the
        // wrong type.
        QCOMPARE(defaults.writes, 0);
    }

    void pasteLastDictation() {
        DictationRig rig;
        rig.state->setIntentCheckEnabled(false);
        // With no dictation yet this ends in a failure with a message, and no keystroke is sent.
        rig.state->pasteLastDictation();
        QCOMPARE(rig.phase(), Kind::failure);
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("There's no dictation to paste yet"));
        QCOMPARE(rig.pastes(), 0);

        QVERIFY(speakAndEnd(rig));
        QVERIFY(rig.waitFor(Kind::success));
        QCOMPARE(rig.pastes(), 1);
        // Overwrites the dictation's text, so finding it on the clipboard again proves that the
        // second paste put it there.
        rig.pasteboard.string = QStringLiteral("something copied since");
        // Counted once the first dictation is through; the same number afterwards shows that
        // pasting again logs no latency.
        const int latencyLines = int(rig.log.lines.size());

        rig.state->pasteLastDictation();
        // Compared without waiting: pasteLastDictation reaches its final phase before it returns.
        QCOMPARE(rig.phase(), Kind::success);
        QCOMPARE(rig.pastes(), 2);
        QCOMPARE(rig.pasteboard.string, QStringLiteral("hello world"));
        QCOMPARE(rig.history.entries().size(), 1); // pasting again is no new dictation
        QCOMPARE(int(rig.log.lines.size()), latencyLines);

        // Not in the middle of a dictation.
        QVERIFY(rig.startListening());
        rig.state->pasteLastDictation();
        QCOMPARE(rig.phase(), Kind::listening);
        QCOMPARE(rig.pastes(), 2);
        // The failing paste below needs an idle state, since a paste asked for during a dictation
        // is ignored.
        rig.state->cancelDictation();

        // A paste that fails says so.
        QVERIFY(rig.waitFor(Kind::idle));
        rig.poster.failPosting = true;
        rig.state->pasteLastDictation();
        QCOMPARE(rig.phase(), Kind::failure);
        QCOMPARE(rig.state->statusMessage(),
                 QStringLiteral("Couldn't paste into the active application"));
    }

    void soundCues_data() {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("played");
        const QString start = AppState::listeningSound;
        QTest::newRow("off") << false << "insert" << QStringList{};
        QTest::newRow("inserted") << true << "insert"
                                  << QStringList{start, AppState::insertedSound};
        QTest::newRow("paste failed")
            << true << "pasteFails" << QStringList{start, AppState::failureSound};
        QTest::newRow("nothing heard")
            << true << "blank" << QStringList{start, AppState::failureSound};
        // The user knows they pressed Escape.
        QTest::newRow("cancelled") << true << "cancel" << QStringList{start};
        QTest::newRow("off, failing") << false << "pasteFails" << QStringList{};
    }

    void soundCues() {
        QFETCH(bool, on);
        QFETCH(QString, ending);
        QFETCH(QStringList, played);
        // A lone space makes a transcript without words, which ends in the failure phase and so in
        // the failure sound.
        DictationRig rig(SpeechScript::finalOnClose(
            ending == QLatin1String("blank") ? QStringLiteral(" ") : QStringLiteral("hello")));
        rig.state->setIntentCheckEnabled(false);
        rig.state->setPlaySounds(on);
        // Turning the setting on prepares the sounds right away, before any dictation; with it off
        // they are not prepared at all.
        QCOMPARE(rig.sounds.prepared, on ? 1 : 0);
        rig.poster.failPosting = ending == QLatin1String("pasteFails");
        QVERIFY(rig.startListening());
        // The listening cue has been played by the time listening is reached. Checked here, it
        // cannot be mixed up with the cue for the ending.
        QCOMPARE(rig.sounds.played, on ? QStringList{AppState::listeningSound} : QStringList{});
        if (ending == QLatin1String("cancel")) {
            rig.state->cancelDictation();
        } else {
            rig.feedBuffer();
            rig.state->endDictation();
            QVERIFY(QTest::qWaitFor(
                [&] { return rig.phase() == Kind::success || rig.phase() == Kind::failure; }));
        }
        // Waits until the result has given way to idle, so a surplus cue played on the way there
        // is caught as well.
        QVERIFY(rig.waitFor(Kind::idle, 3000));
        QCOMPARE(rig.sounds.played, played);
    }

    // The user had an image (and a text) on the clipboard before the dictation.
    void clipboardGivenBack_data() {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("afterPaste");
        QTest::addColumn<QString>("expectText");
        QTest::addColumn<QStringList>("expectTypes");
        const QString before = QStringLiteral("the user's text");
        const QStringList image{QStringLiteral("image/png")};
        QTest::newRow("restored once read") << true << "read" << before << image;
        QTest::newRow("restored after the bound") << true << "nothing" << before << image;
        QTest::newRow("setting off") << false << "read"
                                     << "hello world" << QStringList{};
        // After a failed paste the dictation stays on the clipboard, where the user can still
        // paste it by hand. The empty type list shows that the image is not brought back either.
        QTest::newRow("paste failed") << true << "pasteFails"
                                      << "hello world" << QStringList{};
        // A newer copy wins: giving back the old contents would destroy what the user has just
        // copied.
        QTest::newRow("copied over meanwhile") << true << "otherCopy"
                                               << "copied after the paste" << QStringList{};
    }

    void clipboardGivenBack() {
        QFETCH(bool, restore);
        QFETCH(QString, afterPaste);
        QFETCH(QString, expectText);
        QFETCH(QStringList, expectTypes);
        DictationRig rig;
        rig.state->setIntentCheckEnabled(false);
        rig.state->setRestoreClipboard(restore);
        QCOMPARE(rig.defaults.boolean(AppState::restoreClipboardKey), std::optional<bool>(restore));
        rig.pasteboard.string = QStringLiteral("the user's text");
        rig.pasteboard.otherTypes = QStringList{QStringLiteral("image/png")};
        rig.poster.failPosting = afterPaste == QLatin1String("pasteFails");
        // What the target would read at the moment of the paste.
        std::optional<QString> atPaste;
        // Stays empty if no keystroke is posted, so the comparison below also proves that the
        // paste was tried, even in the row where posting fails.
        rig.poster.onPost = [&](const platform::Keystroke&) { atPaste = rig.pasteboard.string; };

        QVERIFY(rig.startListening());
        // Read while the user speaks, not at the paste.
        QTRY_COMPARE(rig.pasteboard.calls.count(QStringLiteral("contents")), restore ? 1 : 0);
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.phase() == Kind::success || rig.phase() == Kind::failure; }));
        QCOMPARE(atPaste, std::optional<QString>(QStringLiteral("hello world")));
        // Success alone does not bring the old contents back: the target may not have read the
        // clipboard yet and would paste the wrong text.
        QCOMPARE(rig.pasteboard.string, QStringLiteral("hello world"));
        // Still the same count after the paste: the clipboard is read once at the start, or not at
        // all with the setting off.
        QCOMPARE(rig.pasteboard.calls.count(QStringLiteral("contents")), restore ? 1 : 0);

        if (afterPaste == QLatin1String("read")) {
            rig.pasteboard.readByTarget();
            // Given back soon after the read, well before the bound.
            QTest::qWait(ClipboardKeeper::readGraceMs + 100);
        } else if (afterPaste == QLatin1String("otherCopy")) {
            rig.pasteboard.takenByOther(QStringLiteral("copied after the paste"));
            // Waits past the bound, so a restore that ignored the newer copy and came at the
            // deadline would be seen.
            QTest::qWait(ClipboardKeeper::restoreBoundMs + 200);
        } else {
            // Serves two opposite rows: with nothing read, the restore has to come by the bound;
            // after a failed paste, none may come even then.
            QTest::qWait(ClipboardKeeper::restoreBoundMs + 200);
        }
        QCOMPARE(rig.pasteboard.string, std::optional<QString>(expectText));
        QCOMPARE(rig.pasteboard.otherTypes, expectTypes);
    }

    // A second dictation right after the first: what is kept is the user's, not the
    // first dictation's text.
    void aQuickSecondDictationKeepsTheUsersClipboard() {
        DictationRig rig;
        rig.state->setIntentCheckEnabled(false);
        rig.state->setRestoreClipboard(true);
        rig.pasteboard.string = QStringLiteral("mine");
        // The second round starts without waiting for the first restore, so the clipboard holds
        // "hello world" at that point. Saving that as the user's text would lose "mine". The
        // expected course is "mine", "hello world", "hello world", then "mine" again.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(speakAndEnd(rig));
            QVERIFY(rig.waitFor(Kind::success));
            QCOMPARE(rig.pasteboard.string, QStringLiteral("hello world"));
        }
        // Shows that the text has not been given back yet, so the wait below sees the restore
        // itself happen.
        QVERIFY(rig.clipboardKeeper->isRestorePending());
        QTRY_COMPARE_WITH_TIMEOUT(rig.pasteboard.string, std::optional<QString>("mine"),
                                  ClipboardKeeper::restoreBoundMs + 500);
    }

    // The history's file: written off the main thread, read back by the next run, bounded,
    // cleared.
    void persistsAcrossRuns() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The orivox folder does not exist in the new temporary folder, so writing the history has
        // to create it.
        const QString path = dir.path() + QStringLiteral("/orivox/history");
        {
            DictationHistory history(path);
            QTRY_VERIFY(history.loaded().isFinished());
            // The capacity is 200, so 205 entries are recorded and the oldest five fall out,
            // leaving "dictation 6" to "dictation 205".
            for (int n = 1; n <= DictationHistory::capacity + 5; ++n) {
                // Outcomes alternate so that they can be checked after reading back: 205 is odd,
                // so the last entry must be inserted.
                history.record(QStringLiteral("dictation %1").arg(n),
                               n % 2 ? Outcome::inserted : Outcome::cancelled);
            }
            QCOMPARE(history.entries().size(), DictationHistory::capacity);
            // Writing happens off the main thread; without this wait the next history could read
            // the file before the last entries are in it.
            history.waitForWrites();
        }
        DictationHistory again(path);
        // Connected before the event loop runs again, so the signal for the loaded entries is not
        // missed. Exactly one is expected for the whole file, not one for each entry.
        QSignalSpy changed(&again, &DictationHistory::entriesChanged);
        QTRY_VERIFY(again.loaded().isFinished());
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(again.entries().size(), DictationHistory::capacity);
        // Entries are kept oldest first, and reading them back keeps that order.
        QCOMPARE(again.entries().first().text, QStringLiteral("dictation 6"));
        QCOMPARE(again.entries().last().text, QStringLiteral("dictation 205"));
        QCOMPARE(again.entries().last().outcome, Outcome::inserted);
        QCOMPARE(again.newest()->text, QStringLiteral("dictation 205"));
        // Never anything but the three fields.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first line parses as a JSON object by itself, so the file holds one entry to a line.
        // keys() returns the names sorted, hence the alphabetical list below.
        const QByteArray first = file.readLine();
        QCOMPARE(QJsonDocument::fromJson(first).object().keys(),
                 (QStringList{"outcome", "text", "time"}));

        again.clear();
        QVERIFY(again.entries().isEmpty());
        QVERIFY(!again.newest());
        // The list is empty at once, but the file goes later, so the removal is waited for. The
        // file is deleted, not just emptied.
        again.waitForWrites();
        QVERIFY(!QFile::exists(path));
    }

    // Cleared before the file was read: what the file held does not come back.
    void clearWhileLoading() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/orivox/history");
        {
            DictationHistory history(path);
            history.record(QStringLiteral("old"), Outcome::inserted);
            history.waitForWrites();
        }
        DictationHistory history(path);
        // No events have been processed since the constructor, so entries handed over through the
        // event loop cannot have arrived yet.
        history.clear();
        QTRY_VERIFY(history.loaded().isFinished());
        // The read being finished does not mean its result has been handled. The extra time lets
        // late entries show up, which an immediate look at the list would miss.
        QTest::qWait(50);
        QVERIFY(history.entries().isEmpty());
        history.waitForWrites();
        QVERIFY(!QFile::exists(path));
    }

    // A dictation that ends while the file is still being read is kept after its entries.
    void recordWhileLoading() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/orivox/history");
        {
            DictationHistory history(path);
            history.record(QStringLiteral("old"), Outcome::inserted);
            history.waitForWrites();
        }
        DictationHistory history(path);
        // Recorded straight after construction, with no wait for the load, so the list holds "new"
        // before the old entry is added.
        history.record(QStringLiteral("new"), Outcome::inserted);
        QTRY_VERIFY(history.loaded().isFinished());
        // The size is tried repeatedly because the file's entries may join the list a little after
        // the load has finished.
        QTRY_COMPARE(history.entries().size(), 2);
        // The file's entry goes in front although it arrived second; appending it would make "old"
        // the newest and the one to be pasted again.
        QCOMPARE(history.entries().at(0).text, QStringLiteral("old"));
        QCOMPARE(history.entries().at(1).text, QStringLiteral("new"));
    }
};

// Provides an application object without a GUI: the waits, signals and timers here need an event
// loop, but the clipboard and keystrokes are fakes and need no display.
QTEST_GUILESS_MAIN(TestDictationHistory)
#include "tst_dictation_history.moc"

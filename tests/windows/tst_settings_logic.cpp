// What the settings window decides and starts without drawing anything: the key row's
// rules, the platform words, "Open at login" (the autostart entry, launched the way a
// desktop session launches it), the sound settings it opens, and the permission probes
// behind its rows.

#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/OrivoxTheme.h"
#include "platform/audio/MicrophoneProbe.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/SoundSettings.h"
#include "platform/keys/SystemPermissions.h"
#include "tests/support/FakePermissions.h"
#include "tests/support/Process.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestEnvironment.h"
#include "windows/settings/SettingsTexts.h"
#include "windows/settings/SpeechTexts.h"
#include "windows/shared/PermissionChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace orivox;
using platform::Autostart;

namespace {

// Writes a small sh script that only its owner may read, write and run. The file is closed before
// its permissions change, so the whole body is on disk by the time anything can start it. The body
// goes in unquoted, so callers quote whatever paths they put into it.
void writeScript(const QString& path, const QString& body) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A file that cannot be opened reads as empty, the same as a file that holds nothing. That lets a
// QTRY_COMPARE ask again and again while a started script has yet to create its marker.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Exec value of an entry, read back as the Desktop Entry rules say a launcher must:
// the string escapes first, then the quoting, then the %% field code.
QStringList execArguments(const QString& entry) {
    // The loop does not stop at the first match, so with several Exec lines the last one counts.
    // Without any, the string stays empty and the result is an empty list.
    QString exec;
    for (const QString& line : entry.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Exec="))) {
            exec = line.mid(5);
        }
    }
    QString unescaped;
    // First pass, the string escapes. A backslash inside a quoted argument therefore stands as
    // four in the file: this pass turns four into two, and the quoting pass below turns two into
    // one.
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) {
            // Stepping over the escaped character here keeps the second backslash of a pair from
            // starting an escape of its own. An unknown escape yields the character itself, and a
            // lone backslash at the very end is kept.
            const QChar next = exec[++i];
            unescaped.append(next == QLatin1Char('s')   ? QChar(' ')
                             : next == QLatin1Char('n') ? QChar('\n')
                             : next == QLatin1Char('t') ? QChar('\t')
                             : next == QLatin1Char('r') ? QChar('\r')
                                                        : next);
        } else {
            unescaped.append(exec[i]);
        }
    }
    // Second pass, splitting at spaces outside double quotes. For example "/a b/orivox"
    // --background, with the quotes in the entry, becomes two arguments: /a b/orivox and
    // --background.
    QStringList arguments;
    QString current;
    bool quoted = false;
    bool inArgument = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size()) {
                // Inside quotes a backslash makes the next character literal, so an escaped quote
                // joins the argument instead of ending it.
                current.append(unescaped[++i]);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current.append(c);
            }
        } else if (c == QLatin1Char('"')) {
            // The opening quote already counts as an argument, so a bare pair of quotes gives an
            // empty argument instead of vanishing.
            quoted = inArgument = true;
        } else if (c == QLatin1Char(' ')) {
            // Only a space that ends an argument adds one; several spaces in a row add no empty
            // arguments.
            if (inArgument) {
                arguments.append(current);
            }
            current.clear();
            inArgument = false;
        } else {
            current.append(c);
            inArgument = true;
        }
    }
    // The last argument has no space after it, so it is added here.
    if (inArgument) {
        arguments.append(current);
    }
    // The percent signs come last, once the arguments are split. Just the doubled sign is folded;
    // a field code such as %f would stay visible in the result and fail the comparison.
    for (QString& argument : arguments) {
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return arguments;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// test of the same name, which then runs once per row. The tests keep no fields; what they share
// is the process environment and the scratch directory, so each takes its own folder there.
class TestSettingsLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The home screen's engine line names the language only when it is not the default.
    void engineLineNamesTheLanguage_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("line");
        const QString plain =
            QStringLiteral("Deepgram streaming with your securely stored API key");
        QTest::newRow("English (US)") << "en-US" << plain;
        // A code that is not in the list gives the same line as the default language, so the raw
        // code does not reach the user.
        QTest::newRow("not offered") << "tlh" << plain;
        QTest::newRow("English (UK)")
            << "en-GB"
            << "Deepgram streaming in English (UK) with your securely stored API key";
        QTest::newRow("Spanish")
            << "es"
            << "Deepgram streaming in Spanish with your securely stored API key";
        QTest::newRow("several")
            << "multi"
            << "Deepgram streaming in several languages with your securely stored API key";
    }

    void engineLineNamesTheLanguage() {
        QFETCH(QString, code);
        QFETCH(QString, line);
        QCOMPARE(SpeechTexts::engineDetail(code), line);
    }

    // What the vocabulary editor refuses to add, and why.
    void vocabularyAdditions_data() {
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem"); // a part of it; empty when it is added
        QTest::addColumn<QStringList>("after");
        // The list before each addition. In the refused rows the last column repeats it, but the
        // test compares that column only where an addition is accepted.
        const QStringList two{"Orivox", "R&D"};
        // The typed text splits into " Zoë ", an empty line, "  Kubernetes" and an empty end.
        // Trimming leaves two terms, which go after the existing ones in the order typed.
        QTest::newRow("one per line, trimmed, blanks skipped")
            << two << " Zoë \n\n  Kubernetes\n"
            << "" << QStringList{"Orivox", "R&D", "Zoë", "Kubernetes"};
        QTest::newRow("nothing") << two << " \n "
                                 << "empty" << two;
        // One bad line is enough for a problem, although "good" on the line before it could be
        // added alone.
        QTest::newRow("a tab inside") << two << "good\nbad\tterm"
                                      << "control character" << two;
        QTest::newRow("already there") << two << "R&D"
                                       << "already in the list" << two;
        // Neither line is in the list yet, so the lines of one paste must be checked against each
        // other as well as against the stored terms.
        QTest::newRow("twice in one paste") << two << "Zoë\nZoë"
                                            << "already in the list" << two;
        // 499 times "w " is a single line of 998 characters, or 997 once the trailing space is
        // trimmed.
        QTest::newRow("over the limit")
            << two << QString(QStringLiteral("w ").repeated(499)) << "too long" << two;
    }

    void vocabularyAdditions() {
        QFETCH(QStringList, terms);
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        QFETCH(QStringList, after);
        const QString found = SpeechTexts::additionProblem(terms, typed);
        // An empty problem column marks a row that must be accepted. Only then is adding() called,
        // after additionProblem() has found nothing to object to.
        if (problem.isEmpty()) {
            QCOMPARE(found, QString());
            QCOMPARE(SpeechTexts::adding(terms, typed), after);
        } else {
            // Only a part of the message is compared, so its other words may change; a failure
            // prints the whole message.
            QVERIFY2(found.contains(problem), qPrintable(found));
        }
    }

    // The first four columns are what the row knows: a stored key, the last message, whether that
    // message is a failure, and why the keyring could not be read. The last three are the text,
    // symbol and button title that must come out.
    void keyStatus_data() {
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("keyringProblem");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("button");
        const QString saved = QStringLiteral("Key saved in the system keyring");
        const QString check = QStringLiteral("checkmark.circle.fill");
        const QString warn = QStringLiteral("exclamationmark.circle");
        const QString error = QStringLiteral("exclamationmark.circle.fill");
        const QString locked = QStringLiteral("The system keyring is locked");
        QTest::newRow("no key, no message")
            << false << QString() << false << QString()
            << QStringLiteral("Required for transcription") << warn << QStringLiteral("Save");
        QTest::newRow("key, no message") << true << QString() << false << QString() << saved
                                         << check << QStringLiteral("Replace");
        QTest::newRow("just saved")
            << true << saved << false << QString() << saved << check << QStringLiteral("Replace");
        // The message wins the text, the flag the symbol.
        QTest::newRow("removed") << false << QStringLiteral("Key removed") << false << QString()
                                 << QStringLiteral("Key removed") << warn << QStringLiteral("Save");
        // A refusal is an error, never shown with the check, also over a stored key.
        QTest::newRow("refused, key still stored")
            << true << QStringLiteral("The keyring is locked") << true << QString()
            << QStringLiteral("The keyring is locked") << error << QStringLiteral("Replace");
        QTest::newRow("refused, no key")
            << false << QStringLiteral("That key has a line break") << true << QString()
            << QStringLiteral("That key has a line break") << error << QStringLiteral("Save");
        // A keyring that could not be read is not "required": it says why.
        QTest::newRow("keyring locked at launch")
            << false << QString() << false << locked << locked << warn << QStringLiteral("Save");
        // A key already known outranks the keyring's problem. The order of the text that fits
        // these rows is the message first, then the stored key, then the keyring's problem, and
        // "Required for transcription" when there is nothing else.
        QTest::newRow("keyring locked, key known")
            << true << QString() << false << locked << saved << check << QStringLiteral("Replace");
    }
    void keyStatus() {
        QFETCH(bool, hasKey);
        QFETCH(QString, message);
        QFETCH(bool, failed);
        QFETCH(QString, keyringProblem);
        QFETCH(QString, text);
        QFETCH(QString, symbol);
        QFETCH(QString, button);
        QCOMPARE(SettingsTexts::keyStatusText(hasKey, message, keyringProblem), text);
        // The symbol and colour take no message, only the two flags, so a message cannot change
        // them by its wording. A failure wins over a stored key here.
        QCOMPARE(SettingsTexts::keyStatusSymbol(hasKey, failed), symbol);
        QCOMPARE(SettingsTexts::keyButtonTitle(hasKey), button);
        const QColor colour = SettingsTexts::keyStatusColor(hasKey, failed);
        // Comparing the two truth values checks both directions: the success colour appears
        // exactly when there is a key and no failure, and orange exactly when there is a failure.
        // A missing key without a failure, as in the "removed" row, must have neither.
        QCOMPARE(colour == OrivoxPalette::success(), hasKey && !failed);
        QCOMPARE(colour == OrivoxTheme::orange(), failed);
    }

    void saveNeedsMoreThanWhiteSpace_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces") << QStringLiteral("   ") << false;
        QTest::newRow("line breaks and tabs") << QStringLiteral("\n\r\n\t") << false;
        // U+00A0 and U+3000 are white space to Unicode but not to ASCII. A check for plain spaces,
        // tabs and line breaks alone would enable Save for a field that looks empty.
        QTest::newRow("no-break and ideographic spaces") << QStringLiteral("\u00a0\u3000") << false;
        // White space around a key does not block saving; only a text made of nothing else does.
        QTest::newRow("padded key") << QStringLiteral(" dg-test-key\n") << true;
        QTest::newRow("one character") << QStringLiteral("x") << true;
    }
    void saveNeedsMoreThanWhiteSpace() {
        QFETCH(QString, typed);
        QFETCH(bool, canSave);
        QCOMPARE(SettingsTexts::canSaveKey(typed), canSave);
    }

    // Linux users are not told about a Mac or its keychain.
    void platformWordsNameTheDesktop() {
        for (const QString& text :
             {SettingsTexts::tagline(), SettingsTexts::footer(), SettingsTexts::keySaved()}) {
            QVERIFY2(!text.contains(QStringLiteral("Mac")), qPrintable(text));
        }
        // The name read by a screen reader joins the mode's title and its explanation into one
        // text, with a full stop between them so that they are spoken as two sentences.
        QCOMPARE(SettingsTexts::modeAccessibleName(ActivationModeKey::HoldToSpeak),
                 QStringLiteral("Hold to speak. Hold while speaking, release to finish"));
    }

    void autostartPathFollowsXdgConfigHome_data() {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << QByteArray("/somewhere/config")
                             << QStringLiteral(
                                    "/somewhere/config/autostart/app.orivox.Orivox.desktop");
        QTest::newRow("unset") << QByteArray()
                               << QDir::homePath() + "/.config/autostart/app.orivox.Orivox.desktop";
        QTest::newRow("relative is ignored")
            << QByteArray("relative/config")
            << QDir::homePath() + "/.config/autostart/app.orivox.Orivox.desktop";
    }
    void autostartPathFollowsXdgConfigHome() {
        QFETCH(QByteArray, xdg);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        // An empty value in the table stands for a variable that is not set at all, so it is
        // removed instead of being set to an empty string.
        if (xdg.isEmpty()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", xdg);
        }
        QCOMPARE(Autostart::standardEntryPath(), expected);
        qputenv("XDG_CONFIG_HOME", saved);
    }

    // Off until switched on; on, the entry starts this very program (found by gio, as a
    // session starts autostart entries), whatever its path holds; off removes it.
    void autostartEntryStartsTheProgram_data() {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("plain") << QStringLiteral("bin");
        QTest::newRow("space and quotes") << QStringLiteral("my \"odd\" 'bin'");
        // A shell would expand or split at these characters. The entry has to hand them over
        // literally: a folder named with $HOME must not turn into the home directory.
        QTest::newRow("shell characters") << QStringLiteral("a$HOME `b` \\c;d&e|f");
    }
    void autostartEntryStartsTheProgram() {
        QFETCH(QString, folderName);
        // The row's name is part of the folder, so a marker left by one row cannot satisfy the
        // next. The names hold spaces too, which puts spaces into the entry's own path as well.
        const QString root = test::scratchDirectory() + "/autostart-" + QTest::currentDataTag();
        const QString folder = root + "/" + folderName;
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + "/orivox";
        // The marker sits beside the oddly named folder and not inside it: the script puts this
        // path in single quotes, which the quotes in 'bin' would end early.
        const QString marker = root + "/started";
        // The script records the path it was started by and its arguments. Printing through the
        // format '%s' keeps printf from treating a backslash in the path as an escape, and arg()
        // replaces only the numbered %1, leaving %s alone.
        writeScript(program, QStringLiteral("printf '%s' \"$0 $*\" > '%1'").arg(marker));

        // The entry's path is given explicitly, so the test does not touch the autostart folder of
        // whoever runs it. The config folder does not exist yet; switching on has to create it.
        const Autostart autostart(root + "/config/autostart/app.orivox.Orivox.desktop", program);
        QVERIFY(!autostart.isEnabled());
        // setEnabled() returns the reason for a failure, so no value means success.
        QCOMPARE(autostart.setEnabled(true), std::nullopt);
        QVERIFY(autostart.isEnabled());

        QFile entry(autostart.entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString contents = QString::fromUtf8(entry.readAll());
        // The entry is read back by the parser above first and launched by gio afterwards. If only
        // the launch fails, the quoting follows the parser's rules and the trouble lies elsewhere
        // in the entry or in starting it.
        QCOMPARE(execArguments(contents), (QStringList{program, QStringLiteral("--background")}));
        QVERIFY(contents.contains(QStringLiteral("\nType=Application\n")));

        const test::ProcessResult launched = test::runProcess(
            QStringLiteral("gio"), {QStringLiteral("launch"), autostart.entryPath()});
        QVERIFY2(launched.ok(), launched.errors.constData());
        // The launcher need not wait for the program, and the shell creates the marker before
        // printf fills it. The comparison is therefore repeated until the whole text is there.
        QTRY_COMPARE(QString::fromUtf8(contentsOf(marker)).trimmed(), program + " --background");

        QCOMPARE(autostart.setEnabled(false), std::nullopt);
        QVERIFY(!QFile::exists(autostart.entryPath()));
        QVERIFY(!autostart.isEnabled());
    }

    // Inside double quotes in an Exec value, the quote, the dollar sign, the backtick and the
    // backslash each need a backslash. The path holds all four; the doubled backslash in the C++
    // literal is a single one in the path.
    void autostartQuotesEveryReservedCharacter() {
        const QString program = QStringLiteral("/opt/\"sure\"/$x/`y`/back\\slash/orivox");
        // desktopEntry() only builds the text, so the quoting is checked here without a file or a
        // launcher.
        const std::optional<QString> entry = Autostart::desktopEntry(program);
        QVERIFY(entry);
        QCOMPARE(execArguments(*entry), (QStringList{program, QStringLiteral("--background")}));
    }

    // Paths an entry cannot start: refused with a reason for the window's caption, and no
    // entry written. GIO will not load an entry whose Exec holds %% (the percent sign's
    // escape), so it would start nothing at login.
    void autostartRefusesPathsItCannotStart_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("relative") << QStringLiteral("relative/orivox");
        QTest::newRow("newline") << QStringLiteral("/bin/two\nlines/orivox");
        QTest::newRow("percent") << QStringLiteral("/opt/100%/orivox");
        // Here the percent sign is followed by a letter that launchers replace with a file name,
        // so written as it is the path would change at launch.
        QTest::newRow("field code") << QStringLiteral("/opt/%f/orivox");
    }
    void autostartRefusesPathsItCannotStart() {
        QFETCH(QString, program);
        // The refusal is checked twice: desktopEntry() gives no text, and setEnabled() below must
        // turn that into an error and write nothing.
        QCOMPARE(Autostart::desktopEntry(program), std::nullopt);
        const QString path = test::scratchDirectory() + "/refused/" + QTest::currentDataTag() +
                             "/app.orivox.Orivox.desktop";
        const Autostart autostart(path, program);
        const std::optional<QString> error = autostart.setEnabled(true);
        QVERIFY(error);
        // The message has to contain the refused path, so the caption tells the user which program
        // location is the problem.
        QVERIFY2(error->contains(program), qPrintable(*error));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!autostart.isEnabled());
    }

    // What else may sit at the entry's path. A link (to a file elsewhere, or to nothing) is
    // replaced by the entry and its target left as it was; a pipe is read without waiting
    // for a writer and counts as off.
    void autostartEntryPathHoldingSomethingElse_data() {
        QTest::addColumn<QString>("occupant");
        QTest::newRow("link to a file elsewhere") << QStringLiteral("link");
        QTest::newRow("dangling link") << QStringLiteral("dangling");
        QTest::newRow("pipe") << QStringLiteral("pipe");
    }
    void autostartEntryPathHoldingSomethingElse() {
        QFETCH(QString, occupant);
        const QString root = test::scratchDirectory() + "/occupied/" + QTest::currentDataTag();
        // Clears what an earlier run left behind. Making a link or a pipe fails when something
        // already sits at the path, so without this a second run in the same directory would stop
        // during the setup.
        QDir(root).removeRecursively();
        const QString folder = root + "/config/autostart";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(root + "/elsewhere"));
        const QString path = folder + "/app.orivox.Orivox.desktop";
        const QString target = root + "/elsewhere/precious.desktop";
        // A valid entry for another program. Being valid, it makes the link read as on, and its
        // exact bytes show later whether the target was written to.
        const QByteArray precious = "[Desktop Entry]\nType=Application\nExec=/bin/true\n";
        if (occupant == u"link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(precious);
            file.close();
            QVERIFY(QFile::link(target, path));
        } else if (occupant == u"dangling") {
            // The target is not created, so the link points to nothing. If it exists at the end,
            // the entry was written through the link.
            QVERIFY(QFile::link(target, path));
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }

        const Autostart autostart(path, QStringLiteral("/usr/bin/orivox"));
        // Before opening without blocking, a pipe held this read until a writer came: one
        // comes after two seconds, so a blocked read fails the test instead of hanging it.
        std::atomic<bool> read{false};
        std::atomic<bool> released{false};
        std::thread releaser([&] {
            // 200 rounds of 10 ms make the two seconds. The loop ends early once the read is done,
            // so a passing row does not wait the full time.
            for (int i = 0; i < 200 && !read; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!read) {
                released = true;
                // Without blocking, this open succeeds on a pipe only if a reader has it open, and
                // otherwise fails at once, so the helper thread cannot hang in turn. Opening and
                // closing the writing end is enough to release a blocked reader.
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
        const bool enabled = autostart.isEnabled();
        read = true;
        // The join comes before any check: a failed check returns from the function, and
        // destroying a thread that has not been joined ends the whole program.
        releaser.join();
        QVERIFY2(!released, "the read waited for a writer");
        // Only the link leads to an entry that can be read. The dangling link and the pipe both
        // count as off.
        QCOMPARE(enabled, occupant == u"link");

        QCOMPARE(autostart.setEnabled(true), std::nullopt);
        QVERIFY(autostart.isEnabled());
        const QFileInfo written(path);
        // isFile() follows links and would accept a link to a regular file, so the path itself
        // must also be shown not to be a link.
        QVERIFY(!written.isSymLink());
        QVERIFY(written.isFile());
        QCOMPARE(execArguments(QString::fromUtf8(contentsOf(path))),
                 (QStringList{QStringLiteral("/usr/bin/orivox"), QStringLiteral("--background")}));
        if (occupant == u"link") {
            QCOMPARE(contentsOf(target), precious);
        } else {
            QVERIFY(!QFileInfo::exists(target));
        }
        // Hidden and system entries are listed too, so a temporary file left by the replacement,
        // or a leftover pipe or broken link, would show up here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("app.orivox.Orivox.desktop")});
    }

    // A full disk: switching on fails with a reason and leaves no entry (an empty one would
    // read as on and start nothing); switching on again once there is room works.
    void autostartOnAFullDisk() {
        const QString root = test::scratchDirectory() + "/full-autostart";
        test::SmallFileSystem disk(root);
        if (!disk.mounted()) {
            QSKIP("needs to mount a tmpfs (run as root)");
        }
        const QString path = root + "/autostart/app.orivox.Orivox.desktop";
        const Autostart autostart(path, QStringLiteral("/usr/bin/orivox"));
        // The folder is made while there is still room, so the failure below comes from writing
        // the entry and not from creating its folder.
        QVERIFY(QDir().mkpath(root + "/autostart"));
        QVERIFY(disk.fill());
        // The expected warning has to be announced before the call that logs it. The test also
        // fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Open at login not changed"));
        const std::optional<QString> error = autostart.setEnabled(true);
        QVERIFY(error);
        QVERIFY2(error->contains(path), qPrintable(*error));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!autostart.isEnabled());
        // Not even a hidden, partly written file may stay behind after the failure.
        QCOMPARE(QDir(root + "/autostart").entryList(QDir::Files | QDir::Hidden), QStringList{});

        QVERIFY(disk.release());
        // The same object is used again, so an earlier failure must leave nothing in it that
        // blocks a later try.
        QCOMPARE(autostart.setEnabled(true), std::nullopt);
        QVERIFY(autostart.isEnabled());
        const QByteArray entry = contentsOf(path);
        // This is the entry's last line, so finding it at the end shows that the file was written
        // whole and not cut short.
        QVERIFY(entry.endsWith("X-GNOME-Autostart-enabled=true\n"));
    }

    // An entry that exists can still be off. Apart from the tested line the file is the same in
    // each row, so that line alone decides the answer, and "Hidden=false" shows that the value
    // counts and not just the key.
    void autostartOffWhenTheDesktopHidesIt_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("hidden") << QStringLiteral("Hidden=true") << false;
        QTest::newRow("GNOME switch off")
            << QStringLiteral("X-GNOME-Autostart-enabled=false") << false;
        QTest::newRow("not hidden") << QStringLiteral("Hidden=false") << true;
    }
    void autostartOffWhenTheDesktopHidesIt() {
        QFETCH(QString, line);
        QFETCH(bool, enabled);
        const QString path = test::scratchDirectory() + "/hidden/" + QTest::currentDataTag() +
                             "/app.orivox.Orivox.desktop";
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("[Desktop Entry]\nType=Application\nExec=/bin/true\n" + line + "\n").toUtf8());
        file.close();
        QCOMPARE(Autostart(path, QStringLiteral("/bin/true")).isEnabled(), enabled);
    }

    void autostartSaysWhyItFailed() {
        // A file where the autostart folder should be.
        const QString root = test::scratchDirectory() + "/blocked";
        QVERIFY(QDir().mkpath(root));
        QFile blocker(root + "/autostart");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Autostart autostart(root + "/autostart/app.orivox.Orivox.desktop",
                                  QStringLiteral("/usr/bin/orivox"));
        const std::optional<QString> error = autostart.setEnabled(true);
        QVERIFY(error);
        // The reason must name the place that is blocked, so the user can find the file that is in
        // the way.
        QVERIFY2(error->contains(root + "/autostart"), qPrintable(*error));
        QVERIFY(!autostart.isEnabled());
    }

    void soundSettingsFollowTheDesktop_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // With all three programs installed, only the desktop's name decides which is chosen. The
        // later rows take programs away to test the fallback.
        const QStringList all = {QStringLiteral("gnome-control-center"),
                                 QStringLiteral("systemsettings"), QStringLiteral("pavucontrol")};
        // The desktop's name can be a list separated by colons. "ubuntu:GNOME" must be recognised
        // by its second part.
        QTest::newRow("GNOME") << QStringLiteral("ubuntu:GNOME") << all
                               << QStringLiteral("gnome-control-center")
                               << QStringList{QStringLiteral("sound")};
        QTest::newRow("KDE") << QStringLiteral("KDE") << all << QStringLiteral("systemsettings")
                             << QStringList{QStringLiteral("kcm_pulseaudio")};
        QTest::newRow("XFCE: a mixer")
            << QStringLiteral("XFCE") << all << QStringLiteral("pavucontrol") << QStringList{};
        // The desktop's own panel is missing, so the mixer is taken even on GNOME, and it gets no
        // arguments.
        QTest::newRow("GNOME without its panel")
            << QStringLiteral("GNOME") << QStringList{QStringLiteral("pavucontrol")}
            << QStringLiteral("pavucontrol") << QStringList{};
        QTest::newRow("nothing installed")
            << QStringLiteral("GNOME") << QStringList{} << QString() << QStringList{};
    }
    void soundSettingsFollowTheDesktop() {
        QFETCH(QString, desktop);
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // The search for programs is passed in, so the test needs none of them installed. An empty
        // path means not found; any other becomes the path to start.
        const auto found = platform::findSoundSettings(desktop, [&](const QString& name) {
            return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        });
        // An empty program marks the row where nothing can be opened. The return keeps the lines
        // below from reading a result that is not there.
        if (program.isEmpty()) {
            QCOMPARE(found, std::nullopt);
            return;
        }
        QVERIFY(found);
        QCOMPARE(found->program, QStringLiteral("/usr/bin/") + program);
        QCOMPARE(found->arguments, arguments);
    }

    // Started from PATH with its arguments as they are, no shell in between, and not
    // waited for.
    void soundSettingsStartDetached() {
        const QString bin = test::scratchDirectory() + "/sound-bin";
        QVERIFY(QDir().mkpath(bin));
        const QString marker = bin + "/arguments";
        writeScript(bin + "/gnome-control-center",
                    QStringLiteral("echo \"$@\" > '%1'; sleep 5").arg(marker));
        const QByteArray path = qgetenv("PATH");
        const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
        // PATH holds nothing but the test's folder, so the script is found even on a machine that
        // has the real settings program.
        qputenv("PATH", QFile::encodeName(bin));
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        QElapsedTimer timer;
        timer.start();
        const std::optional<QString> started = platform::openSoundSettings();
        QVERIFY(timer.elapsed() < 2000);
        qputenv("PATH", path);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        QCOMPARE(started, QStringLiteral("gnome-control-center"));
        // The script runs on its own after the call has returned, so its marker is waited for. It
        // holds "sound" alone, the one argument GNOME's panel is given.
        QTRY_COMPARE(contentsOf(marker).trimmed(), QByteArray("sound"));

        // With no program to be found, the call must report that nothing was started.
        qputenv("PATH", "/nonexistent");
        QCOMPARE(platform::openSoundSettings(), std::nullopt);
        qputenv("PATH", path);
    }

    // Without a readable keyboard, Fn is out of reach, and the fix names the group.
    void functionKeyNeedsReadableKeyboards_data() {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("no input folder") << false;
        QTest::newRow("empty input folder") << true;
    }
    void functionKeyNeedsReadableKeyboards() {
        QFETCH(bool, folderExists);
        platform::KeysEnvironment environment;
        environment.displayServer = platform::DisplayServer::x11;
        // Points the probe at a folder of the test's own, so the answer does not depend on the
        // keyboards or groups of the machine. A missing folder and an empty one must give the same
        // refusal.
        environment.inputDevicesDirectory =
            test::scratchDirectory() + "/input-" + QTest::currentDataTag();
        if (folderExists) {
            QVERIFY(QDir().mkpath(environment.inputDevicesDirectory));
        }
        const platform::PermissionStatus status = platform::probeFunctionKey(environment);
        QVERIFY(!status.granted);
        QVERIFY2(status.guidance.contains(environment.inputDevicesDirectory),
                 qPrintable(status.guidance));
        QVERIFY(status.guidance.contains(QStringLiteral("\"input\" group")));
        QVERIFY(status.guidance.contains(QStringLiteral("without Fn")));
        // The permissions object that the application asks must give the same advice as the bare
        // probe, so the two cannot drift apart.
        QCOMPARE(platform::makeSystemPermissions(environment)->functionKey().guidance,
                 status.guidance);
    }

    // The Fn part joins the accessibility row only while the shortcut holds Fn; both
    // missing parts are named.
    void accessibilityRowCombinesFn_data() {
        QTest::addColumn<bool>("accessible");
        QTest::addColumn<bool>("fnSeen");
        QTest::addColumn<bool>("usesFn");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("guidance");
        QTest::newRow("no Fn in the shortcut") << true << false << false << true << QString();
        QTest::newRow("Fn seen") << true << true << true << true << QString();
        QTest::newRow("Fn not seen") << true << false << true << false << QStringLiteral("fn");
        // With both parts missing, their advice is joined by a space, the accessibility part
        // first: "x11" and "fn" give "x11 fn".
        QTest::newRow("neither") << false << false << true << false << QStringLiteral("x11 fn");
        QTest::newRow("no paste, no Fn needed")
            << false << false << false << false << QStringLiteral("x11");
    }
    void accessibilityRowCombinesFn() {
        QFETCH(bool, accessible);
        QFETCH(bool, fnSeen);
        QFETCH(bool, usesFn);
        QFETCH(bool, granted);
        QFETCH(QString, guidance);
        test::FakePermissions permissions;
        permissions.accessibilityStatus = {accessible, accessible ? QString() : "x11"};
        permissions.functionKeyStatus = {fnSeen, fnSeen ? QString() : "fn"};
        PermissionChecks checks(permissions);
        checks.setShortcutUsesFunctionKey(usesFn);
        // The spy is connected before refresh(), so the signal cannot slip by unseen. The answer
        // has to arrive while wait() runs the event loop, within three seconds.
        QSignalSpy probed(&checks, &PermissionChecks::probed);
        checks.refresh();
        QVERIFY(probed.wait(3000));
        QCOMPARE(checks.accessibilityGranted(), granted);
        QCOMPARE(checks.accessibilityGuidance(), guidance);
        // Without Fn in the shortcut, its probe must not run at all; leaving its result out of the
        // row is not enough.
        QCOMPARE(permissions.functionKeyChecks > 0, usesFn);
    }

    // Every paste and every poll asks whether the X server has its extensions: through one
    // connection kept open, not one per question.
    void x11ProbeKeepsOneConnection() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        const auto openSockets = [] {
            int count = 0;
            const QDir fds(QStringLiteral("/proc/self/fd"));
            // Entries in this folder are links, and a socket's target reads like "socket:[123]",
            // which is no real file. Qt lists such broken links only with the System filter.
            for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
                if (QFile::symLinkTarget(fds.filePath(fd)).contains(QStringLiteral("socket:"))) {
                    ++count;
                }
            }
            return count;
        };
        platform::KeysEnvironment environment = platform::KeysEnvironment::fromProcess();
        QCOMPARE(environment.displayServer, platform::DisplayServer::x11);
        const auto permissions = platform::makeSystemPermissions(environment);
        // Counted once the object exists but before its first question, so sockets the test
        // program already holds, such as its own display connection, do not matter. The first
        // question may add one socket and the five after it none.
        const int before = openSockets();
        QVERIFY(permissions->accessibility().granted);
        QCOMPARE(openSockets(), before + 1);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(permissions->accessibility().granted);
        }
        QCOMPARE(openSockets(), before + 1);
    }

    // The poll asks the audio server through one connection, not one per probe.
    void microphoneProbeKeepsOneConnection() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        const auto orivoxClients = [] {
            const test::ProcessResult clients = test::runProcess(
                QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("clients")});
            return int(clients.text().count(QStringLiteral("application.name = \"Orivox\"")));
        };
        // Clients of that name that are already connected are counted first, so only the
        // difference has to be one.
        const int before = orivoxClients();
        platform::MicrophoneProbe probe;
        for (int i = 0; i < 5; ++i) {
            QVERIFY2(probe.probe().granted, qPrintable(probe.probe().guidance));
        }
        QCOMPARE(probe.connectionsMade(), 1);
        // The server's own list is compared with the probe's count. The probe is still alive here,
        // so its one connection must still be open; the five rounds may not have left others
        // behind.
        QCOMPARE(orivoxClients(), before + 1);
    }
};

QTEST_MAIN(TestSettingsLogic)
#include "tst_settings_logic.moc"

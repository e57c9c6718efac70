/*
 * Drives JsonFileDefaultsStore against real files, links, pipes and a small file system, checking
 * what a store returns, what it leaves on disk and which warnings it logs. Most tests put
 * something at the settings path, open a store on it, change a setting, then open a second store
 * or read the raw bytes to see what was saved. Expected warnings are registered before the call
 * that logs them, since Qt Test matches them as they arrive and fails the test if one never comes.
 * The tests share one temporary folder, which is emptied of their leftovers after each run of a
 * test function.
 */
#include "platform/JsonFileDefaultsStore.h"
#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace orivox::platform;

namespace {
// What sits at the settings path instead of a settings file.
enum class Occupant { pipe, linkToPipe, linkToZeroDevice, folder, linkToNothing };

// The pattern may match anywhere in the message, so callers add ^ and $ where the start or end
// matters.
QRegularExpression warning(const char* pattern) {
    return QRegularExpression(QString::fromLatin1(pattern));
}
} // namespace

// The single temporary folder lives as long as the test object, so whatever a test leaves in it is
// seen by the next one unless cleanup() removes it. A test that creates new names there must add
// them to cleanup() or use a name already listed.
class DefaultsStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("orivox/defaults.json")); }
    // The bytes are a temporary: constData() on the result is valid only until the end of the full
    // expression, which is enough for one system call.
    QByteArray nativePath() const { return QFile::encodeName(path()); }

    // QVERIFY returns from this helper only, so after a failed open the calling test runs on,
    // already marked as failed.
    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(dir.filePath(QStringLiteral("orivox")));
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A file that can't be opened gives the same empty result as an empty one, so a test that
    // compares with earlier contents should first check that those aren't empty.
    static QByteArray readFile(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // An endless character device like /dev/zero. As root it is a node of our own, so a
    // faulty write could only ever replace that.
    QString zeroDevice() const {
        const QString own = dir.filePath(QStringLiteral("zero"));
        // The first call creates the node and later ones find it, as cleanup() leaves it in place.
        // Without the right to make device nodes mknod fails and the system's own device is used.
        // Major 1, minor 5 is the number of /dev/zero on Linux.
        if (QFileInfo::exists(own) ||
            ::mknod(QFile::encodeName(own).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0) {
            return own;
        }
        return QStringLiteral("/dev/zero");
    }

    // Paths other than the settings path are made first and then linked to. The check macros
    // return from this function only, so the caller has to ask QTest::currentTestFailed() before
    // going on.
    void occupy(Occupant occupant) {
        QDir().mkpath(dir.filePath(QStringLiteral("orivox")));
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        switch (occupant) {
        case Occupant::pipe: QCOMPARE(::mkfifo(nativePath().constData(), 0600), 0); break;
        case Occupant::linkToPipe:
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            QVERIFY(QFile::link(pipe, path()));
            break;
        case Occupant::linkToZeroDevice: QVERIFY(QFile::link(zeroDevice(), path())); break;
        case Occupant::folder: QVERIFY(QDir().mkpath(path())); break;
        // The target's folder isn't created either, so a later look for "elsewhere" shows whether
        // a write made it.
        case Occupant::linkToNothing:
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere/defaults.json")), path()));
            break;
        }
    }

    // Opens the store on another thread, so that a read that blocks fails the test instead
    // of hanging it: once the wait is over, a pipe at the path gets a writer that closes
    // at once, which ends the read.
    std::unique_ptr<JsonFileDefaultsStore> openWithin(int timeoutMs, bool* inTime) {
        std::unique_ptr<JsonFileDefaultsStore> store;
        // Set only after the store has been assigned, so seeing it true means that construction is
        // over. It is atomic because the test thread polls it while the worker runs.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            store = std::make_unique<JsonFileDefaultsStore>(path());
            done = true;
        });
        *inTime = QTest::qWaitFor([&] { return done.load(); }, timeoutMs);
        if (!*inTime) {
            // O_NONBLOCK keeps this thread from blocking in turn: with no reader on the pipe, open
            // fails at once instead of waiting for one. With a reader blocked there it succeeds,
            // and closing the descriptor gives that reader end of file.
            const int fd = ::open(nativePath().constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        // Joining comes before the return because the worker writes to the local store and flag by
        // reference. It is also needed on the timeout path, as destroying a joinable std::thread
        // ends the program.
        worker.join();
        return store;
    }

    // Uses lstat so that a link is described itself and not its target; a link replaced by a
    // regular file would otherwise go unnoticed.
    struct stat linkStat() const {
        struct stat st {};
        ::lstat(nativePath().constData(), &st);
        return st;
    }

private Q_SLOTS:
    // Qt Test calls this after every test function and after each data row, also when the test
    // failed or was skipped. Removing the orivox folder takes the settings file, its .bad copy and
    // whatever occupied the path with it.
    void cleanup() {
        QDir(dir.filePath(QStringLiteral("orivox"))).removeRecursively();
        QFile::remove(dir.filePath(QStringLiteral("pipe")));
        QDir(dir.filePath(QStringLiteral("elsewhere"))).removeRecursively();
    }

    void kindsRoundTripAndStayApart() {
        {
            JsonFileDefaultsStore store(path()); // folder does not exist yet
            store.set("text", QStringLiteral("holdToSpeak"));
            store.set("flag", false);
            // The length is given because the value holds a zero byte, where a plain C string
            // would end: 16 characters of text plus the bytes 00 and ff make 18.
            store.set("blob", QByteArray("{\"modifiers\":16}\x00\xff", 18));
            // The empty entry and the non-ASCII one must come back too, in the same position.
            store.set("terms", QStringList{"Orivox Cloud", "R&D", "", "Zoë"});
        }
        JsonFileDefaultsStore store(path());
        QCOMPARE(store.string("text"), QStringLiteral("holdToSpeak"));
        QCOMPARE(store.boolean("flag"), false);
        QCOMPARE(store.data("blob"), QByteArray("{\"modifiers\":16}\x00\xff", 18));
        QCOMPARE(store.stringList("terms"), (QStringList{"Orivox Cloud", "R&D", "", "Zoë"}));
        // Looks at the raw text to pin the format on disk: a list is a plain JSON array that can
        // be edited by hand, not an encoded value.
        QVERIFY(readFile(path()).contains("\"terms\": ["));
        QTest::ignoreMessage(QtWarningMsg, warning("^setting \"terms\" is not a text"));
        QCOMPARE(store.string("terms"), std::nullopt);
        QTest::ignoreMessage(QtWarningMsg, warning("^setting \"text\" is not a list of texts"));
        QCOMPARE(store.stringList("text"), std::nullopt);
        // One kind is never read as another, and asking for the wrong one says so.
        QTest::ignoreMessage(QtWarningMsg, "setting \"text\" is not a data value "
                                           "({\"data\": \"<base64>\"}); ignoring it");
        QCOMPARE(store.data("text"), std::nullopt);
        QTest::ignoreMessage(QtWarningMsg, warning("^setting \"blob\" is not a text"));
        QCOMPARE(store.string("blob"), std::nullopt);
        QTest::ignoreMessage(QtWarningMsg, warning("^setting \"text\" is not a Boolean"));
        QCOMPARE(store.boolean("text"), std::nullopt);
        QCOMPARE(store.object("missing"), std::nullopt);
    }

    void unreadableFileReadsAsEmptyAndIsKept_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QRegularExpression>("says");
        const auto notJson = warning("is not a JSON object; ignoring it$");
        QTest::newRow("not JSON") << QByteArray("activationMode=holdToSpeak") << notJson;
        QTest::newRow("truncated") << QByteArray("{\"activationMode\": \"holdTo") << notJson;
        QTest::newRow("array") << QByteArray("[\"holdToSpeak\"]") << notJson;
        QTest::newRow("empty") << QByteArray() << notJson;
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff", 4) << notJson;
        // Valid JSON, but no settings file is that large.
        QByteArray large = "{\"activationMode\": \"holdToSpeak\", \"padding\": \"";
        // The padding alone is as long as the limit, and the 46 characters before it and 2 after
        // it put the file 48 bytes over. The expected message spells the limit out as 1048576, so
        // changing maximumFileSize means changing that text as well.
        large += QByteArray(JsonFileDefaultsStore::maximumFileSize, 'x') + "\"}";
        QTest::newRow("larger than the limit")
            << large << warning("is larger than 1048576 bytes; ignoring it$");
    }

    void unreadableFileReadsAsEmptyAndIsKept() {
        QFETCH(QByteArray, contents);
        QFETCH(QRegularExpression, says);
        writeFile(contents);
        {
            QTest::ignoreMessage(QtWarningMsg, says);
            JsonFileDefaultsStore store(path());
            QCOMPARE(store.object("activationMode"), std::nullopt);
        }
        // Reading alone never rewrites it.
        QCOMPARE(readFile(path()), contents);

        QTest::ignoreMessage(QtWarningMsg, says);
        JsonFileDefaultsStore store(path());
        // Each registration covers one message, and two are due: one when the store opens, and one
        // when set() looks at the file again before writing.
        QTest::ignoreMessage(QtWarningMsg, says);
        store.set("intentCheckEnabled", false);
        // The unreadable bytes are moved aside in full before the new file takes their place, so
        // nothing the user wrote is lost.
        QCOMPARE(readFile(path() + ".bad"), contents);
        JsonFileDefaultsStore reread(path());
        QCOMPARE(reread.boolean("intentCheckEnabled"), false);
        QCOMPARE(reread.object("activationMode"), std::nullopt);

        // Later writes keep the first copy aside.
        store.set("intentCheckEnabled", true);
        QCOMPARE(readFile(path() + ".bad"), contents);
    }

    // Whatever is at the path, opening the store returns at once and reads nothing; a
    // write leaves that thing alone and keeps the change for this run.
    void pathThatIsNoSettingsFileIsLeftAlone_data() {
        QTest::addColumn<Occupant>("occupant");
        QTest::addColumn<QRegularExpression>("says");
        const auto notRegular = warning("is not a regular file \\(a pipe, a device or a "
                                        "folder\\); ignoring it$");
        QTest::newRow("pipe") << Occupant::pipe << notRegular;
        QTest::newRow("link to a pipe") << Occupant::linkToPipe << notRegular;
        QTest::newRow("link to an endless device") << Occupant::linkToZeroDevice << notRegular;
        QTest::newRow("folder") << Occupant::folder << notRegular;
        QTest::newRow("link to nothing")
            << Occupant::linkToNothing << warning("is a link to nothing; ignoring it$");
    }

    void pathThatIsNoSettingsFileIsLeftAlone() {
        QFETCH(Occupant, occupant);
        QFETCH(QRegularExpression, says);
        occupy(occupant);
        // A failed setup returned only from occupy(), and going on without the intended occupant
        // would test something else.
        if (QTest::currentTestFailed()) {
            return;
        }
        const struct stat before = linkStat();

        QTest::ignoreMessage(QtWarningMsg, says);
        bool inTime = false;
        // The wait ends as soon as the store is open, so the 5000 ms are spent only when opening
        // blocks.
        auto store = openWithin(5000, &inTime);
        QVERIFY2(inTime, "opening the store blocked on what is at the settings path");
        QCOMPARE(store->object("activationMode"), std::nullopt);

        // set() examines the path afresh, so the warning from opening comes a second time,
        // followed by the one that names the unsaved setting.
        QTest::ignoreMessage(QtWarningMsg, says);
        QTest::ignoreMessage(QtWarningMsg,
                             warning("^not saving setting intentCheckEnabled there; the change "
                                     "lasts until Orivox quits$"));
        store->set("intentCheckEnabled", false);
        QCOMPARE(store->boolean("intentCheckEnabled"), false);

        const struct stat after = linkStat();
        // The mode includes the file type, and the inode number tells whether the same entry is
        // still there: writing a new file and renaming it over the path would change it.
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(!QFileInfo::exists(path() + ".bad"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere"))));
        // Here stat follows links on purpose, to check that the device behind the link is still a
        // character device and wasn't replaced by a settings file.
        struct stat device {};
        QCOMPARE(::stat(QFile::encodeName(zeroDevice()).constData(), &device), 0);
        QVERIFY(S_ISCHR(device.st_mode));
    }

    // A change that could not be saved goes to disk with the next one that can.
    void unsavedChangeIsSavedWithTheNextWrite() {
        occupy(Occupant::pipe);
        QTest::ignoreMessage(QtWarningMsg, warning("is not a regular file"));
        JsonFileDefaultsStore store(path());
        QTest::ignoreMessage(QtWarningMsg, warning("is not a regular file"));
        QTest::ignoreMessage(QtWarningMsg, warning("^not saving setting activationMode"));
        store.set("activationMode", QStringLiteral("holdToSpeak"));

        // With the pipe gone the path is free, and the next set() has to write both its own change
        // and the one held in memory since the failed save.
        QVERIFY(QFile::remove(path()));
        store.set("intentCheckEnabled", false);
        JsonFileDefaultsStore reread(path());
        QCOMPARE(reread.string("activationMode"), QStringLiteral("holdToSpeak"));
        QCOMPARE(reread.boolean("intentCheckEnabled"), false);
    }

    // A full disk: the file stays as it was (not emptied, not cut), the running store keeps
    // what changed, one warning says so, and the next save once there is room has it all.
    void fullDiskKeepsTheFileWhole() {
        orivox::test::SmallFileSystem disk(dir.filePath(QStringLiteral("small")));
        if (!disk.mounted()) {
            QSKIP("needs to mount a tmpfs (run as root)");
        }
        const QString file = disk.folder() + QStringLiteral("/orivox/defaults.json");
        JsonFileDefaultsStore store(file);
        store.set("activationMode", QStringLiteral("holdToSpeak"));
        store.set("hasCompletedOnboarding", true);
        const QByteArray before = readFile(file);
        // Guards the comparison further down: readFile() also returns nothing on failure, and two
        // empty results would compare as equal.
        QVERIFY(before.contains("holdToSpeak"));

        QVERIFY(disk.fill());
        QTest::ignoreMessage(QtWarningMsg, warning("^settings not saved, the file is kept"));
        // The message registered above absorbs one warning; any further one fails the test. Two
        // saves fail on the full disk, so the second must be silent. The rule holds until the test
        // function ends, which covers the saves and reads after space is freed too.
        QTest::failOnWarning(warning("."));
        store.set("intentCheckEnabled", false);
        store.set("activationMode", QStringLiteral("tapToToggle"));
        QCOMPARE(readFile(file), before);
        QCOMPARE(store.boolean("intentCheckEnabled"), false);
        QCOMPARE(store.string("activationMode"), QStringLiteral("tapToToggle"));
        // Hidden files are listed as well, so a temporary file left behind by a failed save would
        // show up here.
        QCOMPARE(
            QDir(disk.folder() + QStringLiteral("/orivox")).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("defaults.json")});

        QVERIFY(disk.release());
        // Setting an unrelated key is enough to flush both changes that the full disk held back.
        store.set("speechServiceURL", QStringLiteral("wss://example.invalid"));
        JsonFileDefaultsStore reread(file);
        QCOMPARE(reread.string("activationMode"), QStringLiteral("tapToToggle"));
        QCOMPARE(reread.boolean("intentCheckEnabled"), false);
        QCOMPARE(reread.boolean("hasCompletedOnboarding"), true);
        QCOMPARE(reread.string("speechServiceURL"), QStringLiteral("wss://example.invalid"));
    }

    // Settings kept in another folder (dotfiles) through a link: read through it, and
    // written to where it points, the link staying a link.
    void linkToARegularFileIsFollowed() {
        const QString target = dir.filePath(QStringLiteral("elsewhere/orivox.json"));
        QDir().mkpath(QFileInfo(target).path());
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"activationMode": "holdToSpeak"})");
        }
        QDir().mkpath(QFileInfo(path()).path());
        QVERIFY(QFile::link(target, path()));

        JsonFileDefaultsStore store(path());
        QCOMPARE(store.string("activationMode"), QStringLiteral("holdToSpeak"));
        store.set("intentCheckEnabled", false);
        // A save that renamed a new file over the settings path would turn the link into a regular
        // file and leave the target outdated.
        QVERIFY(QFileInfo(path()).isSymLink());
        JsonFileDefaultsStore reread(target);
        QCOMPARE(reread.string("activationMode"), QStringLiteral("holdToSpeak"));
        QCOMPARE(reread.boolean("intentCheckEnabled"), false);
    }

    // The file is edited by hand while Orivox runs; a setting changed in Orivox afterwards
    // replaces only itself.
    void handEditsMadeWhileRunningSurviveAWrite() {
        writeFile(R"({"activationMode": "tapToToggle", "intentCheckEnabled": true})");
        JsonFileDefaultsStore store(path());
        // The store has already loaded tapToToggle. If set() wrote out its own loaded copy, the
        // edit to holdToSpeak and the added URL would be lost, so it has to merge its one change
        // into what is on disk now.
        writeFile("{\"activationMode\": \"holdToSpeak\", \"intentCheckEnabled\": true,"
                  " \"speechServiceURL\": \"ws://127.0.0.1:9\"}");

        store.set("intentCheckEnabled", false);
        JsonFileDefaultsStore reread(path());
        QCOMPARE(reread.string("activationMode"), QStringLiteral("holdToSpeak"));
        QCOMPARE(reread.string("speechServiceURL"), QStringLiteral("ws://127.0.0.1:9"));
        QCOMPARE(reread.boolean("intentCheckEnabled"), false);
    }

    void wrongKindsInsideValidJsonReadAsAbsentAndSurviveWrites() {
        writeFile("{\"n\": 5, \"list\": [\"a\", 1], \"nothing\": null, \"badData\": {\"data\": 5},"
                  " \"badBase64\": {\"data\": \"@@@\"}, \"keep\": \"yes\"}");
        JsonFileDefaultsStore store(path());
        // Such a key has no usable value, yet contains() still reports it, even for null. That
        // lets a caller tell a wrong value from a key that isn't there.
        for (const char* key : {"n", "list", "nothing", "badData", "badBase64"}) {
            QVERIFY2(!store.object(QString::fromLatin1(key)), key);
            QVERIFY2(store.contains(QString::fromLatin1(key)), key);
        }
        QVERIFY(!store.contains("missing"));
        QCOMPARE(store.string("keep"), QStringLiteral("yes"));
        store.set("activationMode", QStringLiteral("tapToToggle"));
        // The file as a whole is a JSON object, so single values of the wrong kind are no reason
        // to set it aside.
        QVERIFY(!QFile::exists(path() + ".bad"));
        // The raw text is searched because the store reads these values as absent and couldn't
        // show whether they survived the write.
        const QByteArray written = readFile(path());
        QVERIFY(written.contains("\"n\": 5"));
        QVERIFY(written.contains("\"badBase64\""));
    }

    // Every typed read of a key that is there in another form names the key in a
    // warning; an absent key is silent.
    void wrongKindsAreReportedByName_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        // Selects which typed read the test calls; a value other than text, Boolean or list falls
        // through to data().
        QTest::addColumn<QString>("kind");
        QTest::newRow("number for a text")
            << QByteArray(R"({"speechServiceURL": 443})") << "speechServiceURL"
            << "text";
        QTest::newRow("list for a text")
            << QByteArray(R"({"activationMode": ["holdToSpeak"]})") << "activationMode"
            << "text";
        // Values aren't converted between kinds: the text "false" is no Boolean, and neither is
        // the number 1 in the next row.
        QTest::newRow("text for a Boolean")
            << QByteArray(R"({"intentCheckEnabled": "false"})") << "intentCheckEnabled"
            << "Boolean";
        QTest::newRow("number for a Boolean")
            << QByteArray(R"({"hasCompletedOnboarding": 1})") << "hasCompletedOnboarding"
            << "Boolean";
        QTest::newRow("null for a Boolean")
            << QByteArray(R"({"hasCompletedOnboarding": null})") << "hasCompletedOnboarding"
            << "Boolean";
        // Data is kept as an object with a base64 text under "data", so a plain text is refused
        // even when it looks like the decoded content.
        QTest::newRow("text for data")
            << QByteArray("{\"dictationShortcut\": \"{\\\"modifiers\\\":16}\"}")
            << "dictationShortcut"
            << "data";
        QTest::newRow("data that is not base64")
            << QByteArray(R"({"dictationShortcut": {"data": "@@"}})") << "dictationShortcut"
            << "data";
        QTest::newRow("text for a list")
            << QByteArray(R"({"vocabulary": "Orivox"})") << "vocabulary"
            << "list";
        // One entry of the wrong kind makes the whole list absent; the good entries aren't
        // returned on their own.
        QTest::newRow("list with a number in it")
            << QByteArray(R"({"vocabulary": ["Orivox", 5]})") << "vocabulary"
            << "list";
        QTest::newRow("object for a list")
            << QByteArray(R"({"vocabulary": {"Orivox": true}})") << "vocabulary"
            << "list";
    }

    void wrongKindsAreReportedByName() {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        QFETCH(QString, kind);
        writeFile(json);
        JsonFileDefaultsStore store(path());
        QTest::ignoreMessage(
            QtWarningMsg,
            warning(
                qPrintable(QStringLiteral("^setting \"%1\" is not a.*; ignoring it$").arg(key))));
        if (kind == QLatin1String("text")) {
            QCOMPARE(store.string(key), std::nullopt);
        } else if (kind == QLatin1String("Boolean")) {
            QCOMPARE(store.boolean(key), std::nullopt);
        } else if (kind == QLatin1String("list")) {
            QCOMPARE(store.stringList(key), std::nullopt);
        } else {
            QCOMPARE(store.data(key), std::nullopt);
        }
        // Turned on only after the expected warning has been consumed, so that from here on a
        // warning about an absent key fails the test.
        QTest::failOnWarning(warning("."));
        QCOMPARE(store.boolean("absent"), std::nullopt);
        QCOMPARE(store.string("absent"), std::nullopt);
    }

    void standardPathFollowsXdgConfigHome() {
        // This changes the environment of the whole process and isn't undone. The other tests pass
        // their path to the store explicitly and so don't depend on it.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        QCOMPARE(JsonFileDefaultsStore::standardPath(), dir.path() + "/orivox/defaults.json");
    }
};

// Runs the tests with a QCoreApplication and no display; its event processing is what
// QTest::qWaitFor relies on while waiting.
QTEST_GUILESS_MAIN(DefaultsStoreTest)
#include "tst_defaultsstore.moc"

// The history file on a real file system: what survives a crash, a cut or a damaged line,
// its modes, its size bound, and deletion.
#include "platform/HistoryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using orivox::platform::HistoryFile;

namespace {

// The text follows from n, so a record can be rebuilt from its number alone. That is what lets
// lines() state the exact bytes the file should hold.
QJsonObject record(int n) {
    return QJsonObject{{QStringLiteral("n"), n},
                       {QStringLiteral("text"), QStringLiteral("words %1").arg(n)}};
}

// Reduces loaded records to their numbers, in order, so a lost, doubled or moved record shows in
// one comparison. A record without a numeric "n" would show as 0.
QList<int> numbers(const QList<QJsonObject>& records) {
    QList<int> out;
    for (const QJsonObject& r : records) {
        out.append(r.value(QStringLiteral("n")).toInt());
    }
    return out;
}

// A file that cannot be opened reads the same as an empty one, so a test that cares about
// existence has to check it separately.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes round HistoryFile to put arbitrary bytes on disk. A failed QVERIFY here returns from this
// helper alone: the failure is recorded, but the calling test runs on.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The mask drops the file type bits that st_mode also carries. A failed stat gives 0, which can
// match neither 0600 nor 0700.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The expected file, one compact object per line with a line break after the last one too:
// lines({1}) is {"n":1,"text":"words 1"} and a line break, 25 bytes.
QByteArray lines(std::initializer_list<int> ns) {
    QByteArray out;
    for (const int n : ns) {
        out += QJsonDocument(record(n)).toJson(QJsonDocument::Compact) + '\n';
    }
    return out;
}

} // namespace

class TestHistoryFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by all tests, because m_dir lives as long as the test object; init() therefore has to
    // clear the files between them.
    QString m_path;

private Q_SLOTS:
    // Runs before each test function and each data row. It removes the file and its kept copy but
    // not the folders, so these stay once a test has made them.
    void init() {
        QVERIFY(m_dir.isValid());
        // A folder that does not exist yet, two levels down, like ~/.local/state/orivox.
        m_path = m_dir.path() + QStringLiteral("/state/orivox/history");
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral(".bad"));
    }

    void appendsSurviveANewProcessAndAreModeProtected() {
        {
            // The inner scope ends this object before the file is examined; a second object on the
            // same path then stands for the new process.
            HistoryFile file(m_path, 200);
            QVERIFY(file.load().isEmpty());
            for (int n = 1; n <= 3; ++n) {
                QVERIFY(file.append(record(n)));
            }
        }
        // Each append is on disk as a whole line as soon as it returns.
        QCOMPARE(contents(m_path), lines({1, 2, 3}));
        QCOMPARE(modeOf(m_path), mode_t(0600));
        QCOMPARE(modeOf(m_dir.path() + QStringLiteral("/state/orivox")), mode_t(0700));
        HistoryFile again(m_path, 200);
        QCOMPARE(numbers(again.load()), (QList<int>{1, 2, 3}));
    }

    void aFolderOpenToOthersIsMadePrivate() {
        const QString folder = m_dir.path() + QStringLiteral("/state/orivox");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        // The file has to exist before its mode can be loosened. The explicit chmod calls make the
        // starting modes independent of the umask.
        writeRaw(m_path, lines({1}));
        QVERIFY(::chmod(QFile::encodeName(m_path).constData(), 0644) == 0);
        HistoryFile file(m_path, 200);
        file.load();
        QVERIFY(file.append(record(2)));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(m_path), mode_t(0600));
    }

    // A crash in the middle of a write, a cut by hand, a line of garbage: only those lines
    // are lost, the file as it was is kept beside, and new lines are whole lines.
    void damagedLinesLoseOnlyThemselves_data() {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<QList<int>>("readable");
        const QByteArray three = lines({1, 2, 3});
        QTest::newRow("cut in the last line") << three.left(three.size() - 7) << QList<int>{1, 2};
        // Just the line break is gone and the object is complete, so record 3 still counts.
        QTest::newRow("last line without its line break")
            << three.chopped(1) << QList<int>{1, 2, 3};
        QTest::newRow("garbage in the middle")
            << lines({1}) + QByteArray("{\"n\": 2, \"te\x01\xff\n") + lines({3})
            << QList<int>{1, 3};
        // The length is given because the first byte is zero; without it the array would end there
        // and be empty.
        QTest::newRow("not JSON at all") << QByteArray("\x00\x01\x02 binary", 10) << QList<int>{};
        // Valid JSON, but not an object, so it counts as damage like the others.
        QTest::newRow("an array, not a record")
            << QByteArray("[1,2]\n") + lines({4}) << QList<int>{4};
    }

    void damagedLinesLoseOnlyThemselves() {
        QFETCH(QByteArray, onDisk);
        QFETCH(QList<int>, readable);
        QVERIFY(QDir().mkpath(QFileInfo(m_path).absolutePath()));
        writeRaw(m_path, onDisk);

        HistoryFile file(m_path, 200);
        QCOMPARE(numbers(file.load()), readable);
        QVERIFY(file.append(record(9)));

        // The copy must equal the bytes as found, without record 9, even in the row where every
        // record was readable.
        QCOMPARE(contents(m_path + QStringLiteral(".bad")), onDisk);
        QList<int> expected = readable;
        expected.append(9);
        HistoryFile again(m_path, 200);
        // Written straight after a fragment, record 9 would share its line and be lost with it.
        // The first row must give 1, 2, 9.
        QCOMPARE(numbers(again.load()), expected);
        QVERIFY(contents(m_path).endsWith('\n'));
    }

    // Cut while Orivox runs (after it read the file): the next line does not run on.
    void aCutBehindItsBackIsNoticed() {
        HistoryFile file(m_path, 200);
        file.load();
        QVERIFY(file.append(record(1)));
        QVERIFY(file.append(record(2)));
        const QByteArray whole = contents(m_path);
        writeRaw(m_path, whole.left(whole.size() - 5));
        QVERIFY(file.append(record(3)));
        HistoryFile again(m_path, 200);
        QCOMPARE(numbers(again.load()), (QList<int>{1, 3}));
        QCOMPARE(contents(m_path + QStringLiteral(".bad")), whole.left(whole.size() - 5));
    }

    // With a bound of 5, ten lines may stand in the file. The eleventh append rewrites it to the
    // newest five, 7 to 11.
    void keepsTheNewestAndCompactsByRename() {
        constexpr int keep = 5;
        HistoryFile file(m_path, keep);
        file.load();
        struct stat before {};
        for (int n = 1; n <= 2 * keep; ++n) {
            QVERIFY(file.append(record(n)));
        }
        QVERIFY(::stat(QFile::encodeName(m_path).constData(), &before) == 0);
        QVERIFY(file.append(record(2 * keep + 1))); // one past twice the bound: rewritten
        struct stat after {};
        QVERIFY(::stat(QFile::encodeName(m_path).constData(), &after) == 0);
        // Writing in place would keep the inode. While the old file still exists its inode number
        // cannot be reused, so a different one means a new file took over the name.
        QVERIFY2(before.st_ino != after.st_ino, "compaction wrote in place");
        QCOMPARE(contents(m_path), lines({7, 8, 9, 10, 11}));
        QCOMPARE(modeOf(m_path), mode_t(0600));
        // Lines dropped for age are not damage, so no copy is kept.
        QVERIFY(!QFile::exists(m_path + QStringLiteral(".bad")));
        // A longer file from elsewhere reads as its newest `keep`.
        HistoryFile again(m_path, 3);
        QCOMPARE(numbers(again.load()), (QList<int>{9, 10, 11}));
    }

    void notARegularFileIsNeverWritten() {
        QVERIFY(QDir().mkpath(m_path)); // a folder where the file should be
        HistoryFile file(m_path, 200);
        QVERIFY(file.load().isEmpty());
        QVERIFY(!file.append(record(1)));
        QVERIFY(QFileInfo(m_path).isDir());
        // init() cannot clear this: QFile::remove does not delete a folder, and one left here
        // would block the tests that follow.
        QVERIFY(QDir().rmdir(m_path));
    }

    void removeDeletesTheFileAndTheKeptCopy() {
        QVERIFY(QDir().mkpath(QFileInfo(m_path).absolutePath()));
        // The garbage is there to make a .bad copy, so that remove() has two files to delete.
        writeRaw(m_path, QByteArray("garbage\n"));
        HistoryFile file(m_path, 200);
        file.load();
        QVERIFY(file.append(record(1)));
        QVERIFY(QFile::exists(m_path + QStringLiteral(".bad")));
        QVERIFY(file.remove());
        QVERIFY(!QFile::exists(m_path));
        QVERIFY(!QFile::exists(m_path + QStringLiteral(".bad")));
        // And it starts afresh after.
        QVERIFY(file.append(record(2)));
        QCOMPARE(contents(m_path), lines({2}));
    }

    // An absolute value is used as given; a relative one and an unset variable both fall back to
    // the folder under the home directory.
    void standardPathFollowsXdgStateHome() {
        qputenv("XDG_STATE_HOME", "/somewhere/state");
        QCOMPARE(HistoryFile::standardPath(), QStringLiteral("/somewhere/state/orivox/history"));
        qputenv("XDG_STATE_HOME", "relative/is/ignored");
        QCOMPARE(HistoryFile::standardPath(),
                 QDir::homePath() + QStringLiteral("/.local/state/orivox/history"));
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(HistoryFile::standardPath(),
                 QDir::homePath() + QStringLiteral("/.local/state/orivox/history"));
    }
};

QTEST_GUILESS_MAIN(TestHistoryFile)
#include "tst_historyfile.moc"

#include "platform/JsonFileDefaultsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orivox::platform;

class DefaultsStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("orivox/defaults.json")); }

    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(dir.filePath(QStringLiteral("orivox")));
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray readFile(const QString& p) const {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void cleanup() {
        QDir(dir.filePath(QStringLiteral("orivox"))).removeRecursively();
    }

    void kindsRoundTripAndStayApart() {
        {
            JsonFileDefaultsStore store(path()); // folder does not exist yet
            store.set("text", QStringLiteral("holdToSpeak"));
            store.set("flag", false);
            store.set("blob", QByteArray("{\"modifiers\":16}\x00\xff", 18));
        }
        JsonFileDefaultsStore store(path());
        QCOMPARE(store.string("text"), QStringLiteral("holdToSpeak"));
        QCOMPARE(store.boolean("flag"), false);
        QCOMPARE(store.data("blob"), QByteArray("{\"modifiers\":16}\x00\xff", 18));
        // One kind is never read as another.
        QCOMPARE(store.data("text"), std::nullopt);
        QCOMPARE(store.string("blob"), std::nullopt);
        QCOMPARE(store.boolean("text"), std::nullopt);
        QCOMPARE(store.object("missing"), std::nullopt);
    }

    void unreadableFileReadsAsEmptyAndIsKept_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("not JSON") << QByteArray("activationMode=holdToSpeak");
        QTest::newRow("truncated") << QByteArray("{\"activationMode\": \"holdTo");
        QTest::newRow("array") << QByteArray("[\"holdToSpeak\"]");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff", 4);
    }

    void unreadableFileReadsAsEmptyAndIsKept() {
        QFETCH(QByteArray, contents);
        writeFile(contents);
        {
            JsonFileDefaultsStore store(path());
            QCOMPARE(store.object("activationMode"), std::nullopt);
        }
        // Reading alone never rewrites it.
        QCOMPARE(readFile(path()), contents);

        JsonFileDefaultsStore store(path());
        store.set("intentCheckEnabled", false);
        QCOMPARE(readFile(path() + ".bad"), contents);
        JsonFileDefaultsStore reread(path());
        QCOMPARE(reread.boolean("intentCheckEnabled"), false);

        // Later writes keep the first copy aside.
        store.set("intentCheckEnabled", true);
        QCOMPARE(readFile(path() + ".bad"), contents);
    }

    void wrongKindsInsideValidJsonReadAsAbsentAndSurviveWrites() {
        writeFile("{\"n\": 5, \"list\": [1], \"nothing\": null, \"badData\": {\"data\": 5},"
                  " \"badBase64\": {\"data\": \"@@@\"}, \"keep\": \"yes\"}");
        JsonFileDefaultsStore store(path());
        for (const char* key : {"n", "list", "nothing", "badData", "badBase64"}) {
            QVERIFY2(!store.object(QString::fromLatin1(key)), key);
        }
        QCOMPARE(store.string("keep"), QStringLiteral("yes"));
        store.set("activationMode", QStringLiteral("tapToToggle"));
        QVERIFY(!QFile::exists(path() + ".bad"));
        const QByteArray written = readFile(path());
        QVERIFY(written.contains("\"n\": 5"));
        QVERIFY(written.contains("\"badBase64\""));
    }

    void standardPathFollowsXdgConfigHome() {
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        QCOMPARE(JsonFileDefaultsStore::standardPath(), dir.path() + "/orivox/defaults.json");
    }
};

QTEST_GUILESS_MAIN(DefaultsStoreTest)
#include "tst_defaultsstore.moc"

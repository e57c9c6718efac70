// The system log and Orivox's logging categories on their way into the journal. The test
// gives itself a mount namespace with a fresh /run, so the journal socket there is its own
// (a datagram socket it reads); without the right to do that (not root) it skips.

#include "platform/DefaultsStore.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QLoggingCategory>
#include <QMap>
#include <QTest>

#include <cstring>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orivox::platform;

namespace {
Q_LOGGING_CATEGORY(lcProbe, "orivox.probe", QtWarningMsg)

constexpr char journalSocket[] = "/run/systemd/journal/socket";

// A private /run for this process, before any thread starts.
bool enterPrivateRun() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0;
}
} // namespace

class SystemLogTest : public QObject {
    Q_OBJECT

public:
    explicit SystemLogTest(bool privateRun) : m_privateRun(privateRun) {}

private:
    bool m_privateRun = false;
    int m_journal = -1;

    // The fields of the next entry sent to the journal; empty when none came in 5 s.
    QMap<QByteArray, QByteArray> nextEntry() const {
        pollfd ready{m_journal, POLLIN, 0};
        if (::poll(&ready, 1, 5000) != 1) {
            return {};
        }
        QByteArray datagram(64 * 1024, Qt::Uninitialized);
        const ssize_t n = ::recv(m_journal, datagram.data(), size_t(datagram.size()), 0);
        QMap<QByteArray, QByteArray> fields;
        for (const QByteArray& line : datagram.left(n < 0 ? 0 : n).split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0) {
                fields.insert(line.left(equals), line.mid(equals + 1));
            }
        }
        return fields;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_privateRun) {
            QSKIP("needs a mount namespace of its own (run as root)");
        }
        QVERIFY(QDir().mkpath(QStringLiteral("/run/systemd/journal")));
        m_journal = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, journalSocket);
        QCOMPARE(::bind(m_journal, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        qunsetenv("ORIVOX_LOG_STDERR");
        routeLoggingCategories();
    }

    void cleanupTestCase() {
        if (m_journal >= 0) {
            ::close(m_journal);
        }
    }

    // Orivox's categories go to the journal with their level as the priority; Qt's own
    // messages stay where Qt puts them.
    void categoriesReachTheJournal_data() {
        QTest::addColumn<QtMsgType>("type");
        QTest::addColumn<QByteArray>("priority");
        QTest::newRow("warning") << QtWarningMsg << QByteArray("4");
        QTest::newRow("critical") << QtCriticalMsg << QByteArray("3");
        QTest::newRow("info") << QtInfoMsg << QByteArray("6");
        QTest::newRow("debug") << QtDebugMsg << QByteArray("7");
    }

    void categoriesReachTheJournal() {
        QFETCH(QtMsgType, type);
        QFETCH(QByteArray, priority);
        QLoggingCategory::setFilterRules(QStringLiteral("orivox.probe.debug=true\n"
                                                        "orivox.probe.info=true"));
        QTest::ignoreMessage(QtWarningMsg, "not one of ours"); // reaches Qt's own handler
        qWarning("not one of ours");
        const char* text = "setting \"activationMode\" is not a text; ignoring it";
        switch (type) {
        case QtWarningMsg: qCWarning(lcProbe, "%s", text); break;
        case QtCriticalMsg: qCCritical(lcProbe, "%s", text); break;
        case QtInfoMsg: qCInfo(lcProbe, "%s", text); break;
        default: qCDebug(lcProbe, "%s", text); break;
        }
        // The first entry is ours: Qt's own warning did not go there.
        const auto entry = nextEntry();
        QCOMPARE(entry.value("MESSAGE"), QByteArray(text));
        QCOMPARE(entry.value("PRIORITY"), priority);
        QCOMPARE(entry.value("CATEGORY"), QByteArray("orivox.probe"));
        QCOMPARE(entry.value("SUBSYSTEM"), QByteArray("app.orivox.Orivox"));
    }

    // The settings category is one of them, and silent below warnings by default.
    void settingsWarningsAreOnByDefault() {
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(lcSettings().isWarningEnabled());
        QVERIFY(!lcSettings().isDebugEnabled());
        qCWarning(lcSettings, "settings probe");
        const auto entry = nextEntry();
        QCOMPARE(entry.value("MESSAGE"), QByteArray("settings probe"));
        QCOMPARE(entry.value("CATEGORY"), QByteArray("orivox.platform.settings"));
    }

    // The latency lines go to the same place, with their number as a field of its own.
    void latencyLinesKeepTheirField() {
        makeSystemLog()->info(QStringLiteral("Latency"),
                              QStringLiteral("key_release_to_insert_ms=24"),
                              QStringLiteral("key_release_to_insert_ms"), 24);
        const auto entry = nextEntry();
        QCOMPARE(entry.value("MESSAGE"), QByteArray("key_release_to_insert_ms=24"));
        QCOMPARE(entry.value("CATEGORY"), QByteArray("Latency"));
        QCOMPARE(entry.value("KEY_RELEASE_TO_INSERT_MS"), QByteArray("24"));
        QCOMPARE(entry.value("PRIORITY"), QByteArray("6"));
    }
};

int main(int argc, char* argv[]) {
    const bool privateRun = enterPrivateRun();
    QCoreApplication app(argc, argv);
    SystemLogTest test(privateRun);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systemlog.moc"

// Many back-to-back dictations through the real orivox binary on the test desktop (run under
// scripts/with-test-env), as a user tapping ⌃⌥Space twice per dictation: counts how each one
// ended (pasted correctly, or the failure's status), notes dictations whose audio never
// reached the speech server, and samples the process's resident memory as it goes.
//
//   bench_dictation_stress [--rounds N] [--hold-ms MS] [--rss-every N] [--quiet]
//                          [--key-copies] [--heaptrack FILE]
//
// With --heaptrack, orivox runs under heaptrack (its data goes to FILE.zst) and ends with
// SIGTERM so heaptrack can write everything out; analyse with heaptrack_print.
// Prints figures only; the exit status is 0 when every dictation pasted its text.

#include "tests/app/E2EHarness.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>

using namespace orivox::e2e;

namespace {

const QString stressTranscript = QStringLiteral("stress text");

// The process named `name` among `pid` and its descendants (heaptrack runs orivox as a
// child of its own script).
qint64 findProcess(qint64 pid, const QString& name) {
    QList<qint64> queue{pid};
    while (!queue.isEmpty()) {
        const qint64 p = queue.takeFirst();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(p));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toUtf8()) {
            return p;
        }
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(p));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task) + QStringLiteral("/children"));
            if (children.open(QIODevice::ReadOnly)) {
                for (const QByteArray& child : children.readAll().split(' ')) {
                    if (!child.trimmed().isEmpty()) {
                        queue.append(child.trimmed().toLongLong());
                    }
                }
            }
        }
    }
    return -1;
}

// A field of /proc/<pid>/status in kB ("VmRSS", "RssAnon"), -1 when the process is gone.
qint64 statusKb(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// How many copies of `needle` the process's writable memory holds (heap, stacks, anonymous
// mappings), to see whether the secret's copies outlive the dictations that read it.
int copiesInMemory(qint64 pid, const QByteArray& needle) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QFile mem(QStringLiteral("/proc/%1/mem").arg(pid));
    if (!maps.open(QIODevice::ReadOnly) || !mem.open(QIODevice::ReadOnly)) {
        return -1;
    }
    int copies = 0;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields.at(1).startsWith("rw")) {
            continue;
        }
        const QList<QByteArray> range = fields.at(0).split('-');
        const qint64 begin = range.value(0).toLongLong(nullptr, 16);
        const qint64 end = range.value(1).toLongLong(nullptr, 16);
        if (end <= begin || !mem.seek(begin)) {
            continue;
        }
        const QByteArray bytes = mem.read(end - begin);
        for (qsizetype at = bytes.indexOf(needle); at >= 0; at = bytes.indexOf(needle, at + 1)) {
            ++copies;
        }
    }
    return copies;
}

// Waits for the first line at or after `from` matching `pattern`; on a match, `from` moves
// past it so the next wait follows the output in order.
std::optional<Child::Line> waitLine(Child& child, bool onStdout, const QRegularExpression& pattern,
                                    int timeoutMs, qsizetype& from) {
    const auto line = onStdout ? child.waitStdout(pattern, timeoutMs, from)
                               : child.waitStderr(pattern, timeoutMs, from);
    if (line) {
        const auto& lines = onStdout ? child.stdoutLines() : child.stderrLines();
        for (qsizetype i = from; i < lines.size(); ++i) {
            if (pattern.match(lines.at(i).text).hasMatch()) {
                from = i + 1;
                break;
            }
        }
    }
    return line;
}

int occurrences(const QString& text, const QString& word) {
    return int(text.count(word));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Back-to-back dictations through the real orivox; needs "
                       "scripts/with-test-env."));
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Dictations (default 1000)."),
                                          QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption holdOption(
        QStringLiteral("hold-ms"),
        QStringLiteral("Listening time between the two presses (default 150)."),
        QStringLiteral("ms"), QStringLiteral("150"));
    const QCommandLineOption rssOption(QStringLiteral("rss-every"),
                                       QStringLiteral("Sample VmRSS every n rounds (default 100)."),
                                       QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Print only failures and the summary."));
    const QCommandLineOption copiesOption(
        QStringLiteral("key-copies"),
        QStringLiteral("With each memory sample, count the copies of the (fake) API key in "
                       "orivox's memory."));
    const QCommandLineOption heaptrackOption(QStringLiteral("heaptrack"),
                                             QStringLiteral("Run orivox under heaptrack."),
                                             QStringLiteral("file"));
    parser.addOptions(
        {roundsOption, holdOption, rssOption, quietOption, copiesOption, heaptrackOption});
    parser.process(app);
    const int rounds = parser.value(roundsOption).toInt();
    const int holdMs = parser.value(holdOption).toInt();
    const int rssEvery = std::max(1, parser.value(rssOption).toInt());
    const bool quiet = parser.isSet(quietOption);
    const bool underHeaptrack = parser.isSet(heaptrackOption);
    const bool countCopies = parser.isSet(copiesOption);

    if (!Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "needs scripts/with-test-env\n");
        return 2;
    }
    const QJsonObject script{{QStringLiteral("steps"),
                              QJsonArray{step("waitForCloseStream", true),
                                         QJsonObject{{QStringLiteral("results"), stressTranscript},
                                                     {QStringLiteral("isFinal"), true}},
                                         step("metadata", true), step("close", 1000)}}};
    Server server(script, Desktop::scratch() + QStringLiteral("/stress-server"));
    TextWindow window;
    if (!server.start() || !window.start()) {
        std::fprintf(stderr, "speech server or text window did not start\n");
        return 2;
    }
    Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false}});
    App orivox;
    if (underHeaptrack) {
        QProcess& process = orivox.child().process();
        const QString binary = process.program();
        process.setProgram(QStringLiteral("heaptrack"));
        process.setArguments({QStringLiteral("-o"), parser.value(heaptrackOption), binary});
    }
    if (!orivox.start(underHeaptrack ? 60000 : 10000)) {
        std::fprintf(stderr, "orivox did not start\n");
        return 2;
    }
    const qint64 pid = findProcess(orivox.child().pid(), QStringLiteral("orivox"));
    if (pid < 0) {
        std::fprintf(stderr, "cannot find the orivox process\n");
        return 2;
    }
    QTest::qWait(500);

    Child& trace = orivox.child();
    Child& heard = server.child();
    qsizetype traceFrom = trace.stderrLines().size();
    qsizetype heardFrom = heard.stdoutLines().size();
    const QRegularExpression started(QStringLiteral("^phase=(listening|failure) status=(.*)$"));
    const QRegularExpression ended(QStringLiteral("^phase=(success|failure) status=(.*)$"));
    const QRegularExpression idle(QStringLiteral("^phase=idle "));
    const QRegularExpression firstAudio(QStringLiteral("^first-audio connection=(\\d+)$"));

    QMap<QString, int> outcomes;
    int noAudio = 0;
    int pastedSoFar = 0;
    // VmRSS as asked, and RssAnon beside it: the machine may drop the file-backed pages
    // (libraries) of an idle process, which moves VmRSS without a change in the heap.
    struct Sample {
        int round = 0;
        qint64 orivoxKb = 0;
        qint64 orivoxAnonKb = 0;
        qint64 serverKb = 0;
        int keyCopies = -1;
    };
    const qint64 serverPid = heard.pid();
    auto sample = [&](int round) {
        return Sample{round, statusKb(pid, "VmRSS"), statusKb(pid, "RssAnon"),
                      statusKb(serverPid, "VmRSS"),
                      countCopies ? copiesInMemory(pid, fakeDeepgramKey.toUtf8()) : -1};
    };
    QList<Sample> samples{sample(0)};
    QElapsedTimer elapsed;
    elapsed.start();
    qsizetype roundTraceFrom = traceFrom;
    qsizetype roundHeardFrom = heardFrom;
    // What orivox traced and the server printed during the round, and what the server
    // recorded of its latest connections: enough to tell where a dictation went wrong.
    auto fail = [&](int round, const QString& outcome) {
        ++outcomes[outcome];
        std::printf("round %d: %s\n", round, qPrintable(outcome));
        for (qsizetype i = roundTraceFrom; i < trace.stderrLines().size(); ++i) {
            std::printf("    orivox: %s\n", qPrintable(trace.stderrLines().at(i).text));
        }
        for (qsizetype i = roundHeardFrom; i < heard.stdoutLines().size(); ++i) {
            std::printf("    server: %s\n", qPrintable(heard.stdoutLines().at(i).text));
        }
        const int count = server.connectionCount();
        for (int n = std::max(1, count - 1); n <= count; ++n) {
            if (const auto record = server.connection(n, 0)) {
                QJsonObject brief = *record;
                brief.remove(QStringLiteral("frames"));
                brief.remove(QStringLiteral("query"));
                std::printf("    connection %d: %s\n", n,
                            QJsonDocument(brief).toJson(QJsonDocument::Compact).constData());
            }
        }
        std::fflush(stdout);
    };

    for (int round = 1; round <= rounds; ++round) {
        roundTraceFrom = traceFrom;
        roundHeardFrom = heardFrom;
        Desktop::key(shortcutKeys);
        const auto start = waitLine(trace, false, started, 5000, traceFrom);
        if (!start) {
            fail(round, QStringLiteral("no listening within 5 s"));
            break;
        }
        const auto startMatch = started.match(start->text);
        if (startMatch.captured(1) == QStringLiteral("failure")) {
            fail(round, QStringLiteral("failed at once: ") + startMatch.captured(2));
            waitLine(trace, false, idle, 5000, traceFrom);
            continue;
        }
        const auto audio = waitLine(heard, true, firstAudio, 3000, heardFrom);
        if (!audio) {
            ++noAudio;
            std::printf("round %d: no first audio at the speech server within 3 s\n", round);
        }
        QTest::qWait(holdMs);
        Desktop::key(shortcutKeys);
        const auto end = waitLine(trace, false, ended, 8000, traceFrom);
        if (!end) {
            fail(round, QStringLiteral("neither success nor failure within 8 s"));
            break;
        }
        const auto endMatch = ended.match(end->text);
        if (endMatch.captured(1) == QStringLiteral("failure")) {
            fail(round, QStringLiteral("failed: ") + endMatch.captured(2));
        } else {
            // Pasted once more, and nothing else: the window holds one more copy.
            QElapsedTimer waited;
            waited.start();
            while (occurrences(window.text(), stressTranscript) <= pastedSoFar &&
                   waited.elapsed() < 3000) {
                QTest::qWait(5);
            }
            const int now = occurrences(window.text(), stressTranscript);
            if (now == pastedSoFar + 1 && window.text().endsWith(stressTranscript)) {
                ++outcomes[QStringLiteral("pasted correctly")];
            } else {
                fail(round, QStringLiteral("Inserted, but the window holds %1 copies after %2")
                                .arg(now)
                                .arg(pastedSoFar));
            }
            pastedSoFar = now;
        }
        if (!waitLine(trace, false, idle, 5000, traceFrom)) {
            fail(round, QStringLiteral("not idle again within 5 s"));
            break;
        }
        if (round % rssEvery == 0) {
            samples.append(sample(round));
            if (!quiet) {
                std::printf("round %d: VmRSS %lld kB\n", round, samples.constLast().orivoxKb);
                std::fflush(stdout);
            }
        }
        // The window's text is printed whole on every change: keep it short.
        if (round % 50 == 0) {
            Desktop::key(QStringLiteral("ctrl+a"));
            Desktop::key(QStringLiteral("BackSpace"));
            QElapsedTimer waited;
            waited.start();
            while (!window.pasted().isEmpty() && waited.elapsed() < 3000) {
                QTest::qWait(5);
            }
            pastedSoFar = occurrences(window.text(), stressTranscript);
        }
    }
    const double minutes = elapsed.elapsed() / 60000.0;

    if (underHeaptrack) {
        // heaptrack writes its data out once orivox has ended on its own.
        ::kill(pid_t(pid), SIGTERM);
        orivox.child().process().waitForFinished(120000);
    }

    std::printf("dictations: %d in %.1f min (hold %d ms)\n", rounds, minutes, holdMs);
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) {
        std::printf("  %-40s %d\n", qPrintable(it.key()), it.value());
    }
    std::printf("  %-40s %d\n", "no first audio at the speech server", noAudio);
    std::printf("memory (kB)%s:\n", countCopies ? ", copies of the key in orivox's memory" : "");
    for (const Sample& s : samples) {
        std::printf("  after %4d dictations: orivox VmRSS %6lld RssAnon %6lld   speech server "
                    "VmRSS %6lld",
                    s.round, s.orivoxKb, s.orivoxAnonKb, s.serverKb);
        if (countCopies) {
            std::printf("   key copies %d", s.keyCopies);
        }
        std::printf("\n");
    }
    if (samples.size() >= 3) {
        // From the first sample after warm-up (the first rssEvery rounds) to the last.
        const Sample& first = samples.at(1);
        const Sample& last = samples.constLast();
        if (last.round > first.round && first.orivoxKb > 0 && last.orivoxKb > 0) {
            const double rounds = last.round - first.round;
            std::printf("growth after warm-up (rounds %d to %d), per dictation: orivox VmRSS "
                        "%.2f kB, RssAnon %.2f kB; speech server VmRSS %.2f kB\n",
                        first.round, last.round, double(last.orivoxKb - first.orivoxKb) / rounds,
                        double(last.orivoxAnonKb - first.orivoxAnonKb) / rounds,
                        double(last.serverKb - first.serverKb) / rounds);
        }
    }
    const int good = outcomes.value(QStringLiteral("pasted correctly"));
    return good == rounds && noAudio == 0 ? 0 : 1;
}

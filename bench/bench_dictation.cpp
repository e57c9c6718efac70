// Dictation figures of the real orivox binary on the test desktop (run under
// scripts/with-test-env): key release to text pasted with the local server answering at
// once, shortcut press to the first captured audio (as it reaches the server), and the
// process's CPU while idle and while listening. Prints figures only.

#include "tests/app/E2EHarness.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace orivox::e2e;

namespace {

double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QString text = QString::fromLatin1(stat.readAll());
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(u' ');
    // utime and stime are fields 14 and 15 of the whole line.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

double cpuShare(qint64 pid, int ms) {
    const double before = cpuSeconds(pid);
    QTest::qWait(ms);
    return (cpuSeconds(pid) - before) / (ms / 1000.0) * 100.0;
}

qint64 median(QList<qint64> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (!Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "needs scripts/with-test-env\n");
        return 1;
    }
    // Answers the end of audio at once: the figure is Orivox's own finishing path.
    const QJsonObject script{
        {QStringLiteral("steps"),
         QJsonArray{QJsonObject{{QStringLiteral("waitForCloseStream"), true}},
                    QJsonObject{{QStringLiteral("results"), QStringLiteral("benchmark text")},
                                {QStringLiteral("isFinal"), true}},
                    QJsonObject{{QStringLiteral("metadata"), true}},
                    QJsonObject{{QStringLiteral("close"), 1000}}}}};
    Server server(script, Desktop::scratch() + QStringLiteral("/bench-server"));
    TextWindow window;
    if (!server.start() || !window.start()) {
        return 1;
    }
    Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false}});
    App orivox;
    if (!orivox.start()) {
        return 1;
    }

    QTest::qWait(1000);
    const double idle = cpuShare(orivox.child().pid(), 5000);

    QList<qint64> logged;
    QList<qint64> observed;
    QList<qint64> pressToListening;
    QList<qint64> pressToFirstAudio;
    double listening = 0;
    for (int i = 0; i < rounds; ++i) {
        const qint64 pressed = nowMs();
        Desktop::key(shortcutKeys);
        const auto listen = orivox.waitPhase(QStringLiteral("listening"), 5000);
        if (!listen) {
            return 1;
        }
        pressToListening.append(listen->atMs - pressed);
        const auto firstAudio = server.child().waitStdout(
            QRegularExpression(QStringLiteral("^first-audio connection=%1$").arg(i + 1)), 5000);
        if (!firstAudio) {
            return 1;
        }
        pressToFirstAudio.append(firstAudio->atMs - pressed);
        if (i == 0) {
            listening = cpuShare(orivox.child().pid(), 5000);
        } else {
            QTest::qWait(500);
        }
        const qint64 released = nowMs();
        Desktop::key(shortcutKeys);
        const auto success = orivox.waitPhase(QStringLiteral("success"), 5000);
        if (!success) {
            return 1;
        }
        observed.append(success->atMs - released);
        orivox.waitPhase(QStringLiteral("idle"), 3000);
    }
    logged = orivox.latencies(QStringLiteral("key_release_to_insert_ms"));

    std::printf("rounds: %d\n", rounds);
    std::printf("key release to insert, as logged (median): %lld ms\n", median(logged));
    std::printf("key release to 'Inserted' seen from outside, incl. xdotool and the trace pipe "
                "(median): %lld ms\n",
                median(observed));
    std::printf("shortcut press to listening, incl. xdotool (median): %lld ms\n",
                median(pressToListening));
    std::printf("shortcut press to the first captured packet arriving at the speech server, "
                "incl. xdotool and the connection (median): %lld ms, max %lld ms\n",
                median(pressToFirstAudio),
                *std::max_element(pressToFirstAudio.cbegin(), pressToFirstAudio.cend()));
    std::printf("CPU idle: %.2f %% of one core\n", idle);
    std::printf("CPU listening: %.2f %% of one core\n", listening);
    return 0;
}

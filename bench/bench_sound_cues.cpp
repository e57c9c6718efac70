// Whether the listening cue costs the dictation anything: shortcut press to the first
// captured packet arriving at the local speech server, with the real orivox binary, in
// blocks with playSounds off and on taking turns (each block a fresh Orivox), so both see
// the same machine. The cues go to a null sink of their own. Prints min/median/max of each
// and the ratio of the medians (on / off).
//
// Usage: scripts/with-test-env build/bench/bench_sound_cues [blocks per setting=3]
//        [dictations per block=5]

#include "tests/app/E2EHarness.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orivox::e2e;

namespace {

QString pactl(const QStringList& arguments) {
    QByteArray out;
    Desktop::run(QStringLiteral("pactl"), arguments, {}, 10000, &out);
    return QString::fromUtf8(out).trimmed();
}

void report(const char* name, std::vector<qint64> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-44s n=%2zu  min %4lld  median %4lld  max %4lld ms\n", name, v.size(),
                static_cast<long long>(v.front()), static_cast<long long>(v[v.size() / 2]),
                static_cast<long long>(v.back()));
}

qint64 medianOf(std::vector<qint64> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int perBlock = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "needs scripts/with-test-env\n");
        return 1;
    }
    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=bench_cues")});
    const QJsonObject script{
        {QStringLiteral("steps"),
         QJsonArray{QJsonObject{{QStringLiteral("waitForCloseStream"), true}},
                    QJsonObject{{QStringLiteral("results"), QStringLiteral("benchmark text")},
                                {QStringLiteral("isFinal"), true}},
                    QJsonObject{{QStringLiteral("metadata"), true}},
                    QJsonObject{{QStringLiteral("close"), 1000}}}}};
    Server server(script, Desktop::scratch() + QStringLiteral("/bench-cues-server"));
    TextWindow window;
    if (!server.start() || !window.start()) {
        return 1;
    }
    std::vector<qint64> off;
    std::vector<qint64> on;
    int connection = 0;
    for (int block = 0; block < 2 * blocks; ++block) {
        const bool sounds = block % 2 == 1;
        Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false},
                                              {QStringLiteral("playSounds"), sounds}});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SINK"), QStringLiteral("bench_cues"));
        App orivox(env);
        if (!orivox.start()) {
            return 1;
        }
        QTest::qWait(500);
        for (int i = 0; i < perBlock; ++i) {
            const qint64 pressed = nowMs();
            Desktop::key(shortcutKeys);
            const auto firstAudio = server.child().waitStdout(
                QRegularExpression(QStringLiteral("^first-audio connection=%1$").arg(++connection)),
                5000);
            if (!firstAudio) {
                std::fprintf(stderr, "no audio reached the server\n");
                return 1;
            }
            (sounds ? on : off).push_back(firstAudio->atMs - pressed);
            QTest::qWait(300);
            Desktop::key(shortcutKeys);
            if (!orivox.waitPhase(QStringLiteral("success"), 5000) ||
                !orivox.waitPhase(QStringLiteral("idle"), 3000)) {
                return 1;
            }
            QTest::qWait(200);
        }
        orivox.child().terminate();
    }
    pactl({QStringLiteral("unload-module"), module});
    std::printf("shortcut press to the first packet at the speech server:\n");
    report("  playSounds off (baseline)", off);
    report("  playSounds on (listening cue)", on);
    std::printf("  ratio of medians (on / off): %.2f\n",
                double(medianOf(on)) / double(std::max<qint64>(1, medianOf(off))));
    return 0;
}

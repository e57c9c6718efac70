// Cost of one received result message in the transcription client, as the dictation grows:
// TranscriptState::handle() plus reading the assembled transcript for the report, at 100,
// 1,000 and 10,000 final segments already gathered. Beside it, in the same run:
//  - "rebuilt": the same messages with the transcript rebuilt from its pieces after each
//    one (the finals list copied, the interim appended, joined and trimmed), which is how
//    it was assembled before;
//  - "decode only": decodeEnvelope() of the same messages, the floor any handling pays.
// "kept" holds on to each report's text until the next message arrives, as the dictation
// controller does while it carries the text to the main thread; the client then has to
// copy the text once per message.
// Usage: bench_deepgram_transcript [--rounds N]   (default 41)

#include "services/deepgram/Protocol.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace std::chrono;
using orivox::deepgram::TranscriptState;

namespace {

QByteArray results(int index, bool isFinal) {
    // About the length of one spoken phrase.
    const QByteArray text = "and then segment number " + QByteArray::number(index) + " ends";
    return R"({"type":"Results","is_final":)" + QByteArray(isFinal ? "true" : "false") +
           R"(,"channel":{"alternatives":[{"transcript":")" + text +
           R"(","confidence":0.98}]},"duration":1.2,"start":3.4})";
}

QString rebuilt(const TranscriptState& state) {
    QStringList parts = state.finalSegments();
    if (!state.interim().isEmpty())
        parts.append(state.interim());
    return parts.join(QLatin1Char(' ')).trimmed();
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

enum class Way { incremental, incrementalKept, rebuilt, decodeOnly };

// Microseconds per message over a burst of interims and finals, starting from `state`.
double perMessage(TranscriptState state, const std::vector<QByteArray>& burst, Way way,
                  qsizetype& sink) {
    QString kept;
    // The copy shares everything with the prepared state; two messages make it its own,
    // so the first timed ones do not pay for that.
    for (const bool isFinal : {true, false}) {
        state.handle(results(-1, isFinal));
        kept = state.assembled();
    }
    if (way != Way::incrementalKept)
        kept.clear();
    const auto begin = steady_clock::now();
    for (const QByteArray& message : burst) {
        switch (way) {
        case Way::incremental:
            if (state.handle(message))
                sink += state.assembled().size();
            break;
        case Way::incrementalKept:
            if (state.handle(message))
                kept = state.assembled();
            sink += kept.size();
            break;
        case Way::rebuilt:
            if (state.handle(message))
                sink += rebuilt(state).size();
            break;
        case Way::decodeOnly: sink += orivox::deepgram::decodeEnvelope(message).has_value(); break;
        }
    }
    return duration<double, std::micro>(steady_clock::now() - begin).count() / double(burst.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : 41;

    // Three interims, then their final, as the service sends them while someone speaks.
    std::vector<QByteArray> burst;
    for (int i = 0; i < 50; ++i)
        burst.push_back(results(1'000'000 + i, i % 4 == 3));

    qsizetype sink = 0;
    std::printf("per_message_us (handle + assembled transcript; min / median / max over %d "
                "rounds of %zu messages):\n",
                rounds, burst.size());
    std::printf("  %8s  %-26s %-26s %-26s %-26s\n", "finals", "incremental", "incremental, kept",
                "baseline: rebuilt", "baseline: decode only");
    for (const int finals : {100, 1'000, 10'000}) {
        TranscriptState state;
        for (int i = 0; i < finals; ++i)
            state.handle(results(i, true));
        std::printf("  %8d", finals);
        for (const Way way :
             {Way::incremental, Way::incrementalKept, Way::rebuilt, Way::decodeOnly}) {
            std::vector<double> samples;
            for (int round = 0; round < rounds; ++round)
                samples.push_back(perMessage(state, burst, way, sink));
            const Spread s = spreadOf(samples);
            std::printf("  %6.2f / %6.2f / %6.2f ", s.min, s.median, s.max);
        }
        std::printf("\n");
    }
    std::fprintf(stderr, "(%lld)\n", static_cast<long long>(sink));
    return 0;
}

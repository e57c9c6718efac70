// libFuzzer target for the handling of messages received from the speech service.
// The input is a sequence of messages separated by NUL bytes, applied in order to one
// transcript, so the fuzzer explores the state as well as the decoder.

#include "services/deepgram/Protocol.h"

#include <QByteArrayView>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using orivox::deepgram::TranscriptState;
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));

    TranscriptState state;
    qsizetype begin = 0;
    while (begin <= input.size()) {
        qsizetype end = input.indexOf('\0', begin);
        if (end < 0)
            end = input.size();
        const QByteArrayView message = input.sliced(begin, end - begin);
        (void)orivox::deepgram::decodeEnvelope(message);

        const bool metadataBefore = state.receivedMetadata();
        const qsizetype finalsBefore = state.finalSegments().size();
        const bool reported = state.handle(message);
        const QString assembled = state.assembled();

        check(!metadataBefore || state.receivedMetadata(), "metadata flag went back");
        check(state.finalSegments().size() >= finalsBefore, "final segments were lost");
        check(!reported || !assembled.isEmpty(), "reported an empty transcript");
        check(assembled == assembled.trimmed(), "assembled transcript is not trimmed");
        check(state.interim() == state.interim().trimmed(), "interim is not trimmed");
        for (const QString& segment : state.finalSegments())
            check(!segment.isEmpty() && segment == segment.trimmed(), "blank or untrimmed final");
        if (state.finalSegments().size() > finalsBefore)
            check(state.interim().isEmpty(), "a final result left the interim in place");
        // The transcript is kept up to date piece by piece; it must stay what rebuilding it
        // from the pieces gives.
        QStringList parts = state.finalSegments();
        if (!state.interim().isEmpty())
            parts.append(state.interim());
        check(assembled == parts.join(QLatin1Char(' ')).trimmed(),
              "assembled transcript differs from its definition");
        begin = end + 1;
    }
    return 0;
}

/*
 * Exercises the Deepgram protocol layer without a network, from the raw JSON bytes that come in to
 * the URL and request that go out. Most tests are table driven: a data slot fills rows, and the
 * slot of the same name fetches each one and checks it. Incoming messages are tested at two
 * levels, first as plain decoding through decodeEnvelope, then as a running transcript kept by
 * TranscriptState, whose handle tells whether a message gave new text. A randomized test compares
 * that running transcript with a simple model rebuilt after each message. Outgoing data is checked
 * as exact text, because parameter order and percent-encoding are part of what is asserted.
 */
#include "services/deepgram/Protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QUrlQuery>

using namespace orivox::deepgram;

namespace {

// Both arguments are pasted into the JSON unescaped. The transcript must therefore already be
// valid inside a JSON string, which is why rows write \\n in C++ to send the two characters of a
// JSON escape. isFinal goes in without quotes, so "true" becomes a JSON boolean, not a string.
QByteArray results(const QByteArray& transcript, const char* isFinal = "false") {
    return R"({"type":"Results","is_final":)" + QByteArray(isFinal) +
           R"(,"channel":{"alternatives":[{"transcript":")" + transcript + R"("}]}})";
}

} // namespace

// Qt Test runs the private slots in declaration order and takes a slot ending in _data as the
// table for the slot named without that suffix. Renaming one of a pair without the other breaks
// the link, and QFETCH then finds no data.
class TestDeepgramProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesOnlyWellTypedMessages_data();
    void decodesOnlyWellTypedMessages();
    void readsTheFirstAlternative();
    void assemblesTranscript_data();
    void assemblesTranscript();
    void assemblyMatchesItsDefinition();
    void closeStreamIsExact();
    void buildsListenUrl_data();
    void buildsListenUrl();
    void carriesLanguageAndKeyterms_data();
    void carriesLanguageAndKeyterms();
    void refusesUnusableEndpoints_data();
    void refusesUnusableEndpoints();
    void requestCarriesTokenAndTimeout();
};

// decodable says only that the message has an acceptable shape, not that it yields text. An empty
// object passes here, while the transcript tests show that a message without a type reports
// nothing.
void TestDeepgramProtocol::decodesOnlyWellTypedMessages_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("decodable");

    QTest::newRow("results") << results("hi") << true;
    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("unknown keys ignored")
        << QByteArray(R"({"type":"Results","duration":1.5,"extra":[1,{"a":null}]})") << true;
    // Null stands for a missing value for these three keys and for transcript below. It does not
    // for alternatives, which has its own rejecting row.
    QTest::newRow("nulls are absent")
        << QByteArray(R"({"type":null,"is_final":null,"channel":null})") << true;
    QTest::newRow("null transcript")
        << QByteArray(R"({"type":"Results","channel":{"alternatives":[{"transcript":null}]}})")
        << true;
    // An empty list is accepted but a missing one is not: once channel is an object, alternatives
    // has to be there and be an array.
    QTest::newRow("empty alternatives")
        << QByteArray(R"({"type":"Results","channel":{"alternatives":[]}})") << true;

    QTest::newRow("not json") << QByteArray("hello") << false;
    QTest::newRow("truncated") << QByteArray(R"({"type":"Results")") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("array at top") << QByteArray(R"([{"type":"Results"}])") << false;
    // An ordinary literal instead of a raw one, so that the hex escapes become real bytes. Neither
    // 0xff nor 0xfe can occur in UTF-8, so the message must fail even though its brackets and
    // quotes balance.
    QTest::newRow("invalid utf-8") << QByteArray("{\"type\":\"Res\xff\xfe\"}") << false;
    QTest::newRow("type is a number") << QByteArray(R"({"type":3})") << false;
    // No coercion takes place: neither the string "true" nor the number 1 in the next row is taken
    // as a boolean, and either one rejects the whole message.
    QTest::newRow("is_final is a string")
        << QByteArray(R"({"type":"Results","is_final":"true"})") << false;
    QTest::newRow("is_final is a number")
        << QByteArray(R"({"type":"Results","is_final":1})") << false;
    QTest::newRow("channel is an array")
        << QByteArray(R"({"type":"Results","channel":[]})") << false;
    QTest::newRow("channel without alternatives")
        << QByteArray(R"({"type":"Results","channel":{}})") << false;
    QTest::newRow("alternatives null")
        << QByteArray(R"({"type":"Results","channel":{"alternatives":null}})") << false;
    QTest::newRow("alternatives an object")
        << QByteArray(R"({"type":"Results","channel":{"alternatives":{}}})") << false;
    QTest::newRow("alternative not an object")
        << QByteArray(R"({"type":"Results","channel":{"alternatives":["hi"]}})") << false;
    QTest::newRow("transcript is a number")
        << QByteArray(R"({"type":"Results","channel":{"alternatives":[{"transcript":7}]}})")
        << false;
    // The decoder reads every alternative even though only the first is used.
    QTest::newRow("second alternative mistyped")
        << QByteArray(R"({"type":"Results","channel":{"alternatives":[{"transcript":"a"},)"
                      R"({"transcript":false}]}})")
        << false;
}

void TestDeepgramProtocol::decodesOnlyWellTypedMessages() {
    QFETCH(QByteArray, message);
    QFETCH(bool, decodable);
    QCOMPARE(decodeEnvelope(message).has_value(), decodable);
}

// Covers both levels with the same message: decoding keeps the two alternatives, and the state
// then takes its text from the first alone.
void TestDeepgramProtocol::readsTheFirstAlternative() {
    const auto envelope = decodeEnvelope(
        R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"one"},)"
        R"({"transcript":"two"}]}})");
    // QVERIFY returns from the slot on failure, so the dereferences below are reached only with a
    // decoded envelope.
    QVERIFY(envelope);
    QCOMPARE(envelope->type, QStringLiteral("Results"));
    QCOMPARE(envelope->isFinal, true);
    QCOMPARE(envelope->channel->alternatives.size(), 2);

    TranscriptState state;
    QVERIFY(state.handle(R"({"type":"Results","is_final":true,"channel":{"alternatives":[)"
                         R"({"transcript":"one"},{"transcript":"two"}]}})"));
    QCOMPARE(state.assembled(), QStringLiteral("one"));
    // A first alternative without a transcript is not rescued by the second.
    QVERIFY(!state.handle(R"({"type":"Results","channel":{"alternatives":[{},)"
                          R"({"transcript":"two"}]}})"));
    // The ignored message leaves the earlier final in place; a false result from handle goes with
    // an unchanged transcript.
    QCOMPARE(state.assembled(), QStringLiteral("one"));
}

void TestDeepgramProtocol::assemblesTranscript_data() {
    QTest::addColumn<QList<QByteArray>>("messages");
    QTest::addColumn<QStringList>("reported"); // what each report said, in order
    QTest::addColumn<QString>("assembled");
    QTest::addColumn<bool>("metadata");

    // The interim "there" is shown after the final "Hello", then gives way to the final "there you
    // are". If it were kept, the last report would read "Hello there there you are".
    QTest::newRow("final, interim, final")
        << QList<QByteArray>{results("Hello", "true"), results("there"),
                             results("there you are", "true")}
        << QStringList{"Hello", "Hello there", "Hello there you are"} << "Hello there you are"
        << false;
    QTest::newRow("interim replaces interim")
        << QList<QByteArray>{results("how"), results("how are"), results("how are you")}
        << QStringList{"how", "how are", "how are you"} << "how are you" << false;
    // Equal finals are separate utterances as far as the state is concerned, so two of "again"
    // give "again again" and not one.
    QTest::newRow("finals are never merged")
        << QList<QByteArray>{results("again", "true"), results("again", "true")}
        << QStringList{"again", "again again"} << "again again" << false;
    // Three messages but two reports: text that is blank after trimming makes handle return false
    // and does not wipe the interim "today".
    QTest::newRow("blank transcript keeps interim")
        << QList<QByteArray>{results("Hello", "true"), results("today"), results("  \\n\\t ")}
        << QStringList{"Hello", "Hello today"} << "Hello today" << false;
    // A blank final neither commits the pending interim nor clears it, so "today" stays visible.
    QTest::newRow("blank final keeps interim")
        << QList<QByteArray>{results("today"), results(" ", "true")} << QStringList{"today"}
        << "today" << false;
    // Each piece is trimmed before joining, so the outer spaces and newlines vanish and a single
    // space separates the pieces.
    QTest::newRow("trimmed pieces")
        << QList<QByteArray>{results("  Hello there ", "true"), results("\\nhow are you ", "true"),
                             results(" today\\n")}
        << QStringList{"Hello there", "Hello there how are you", "Hello there how are you today"}
        << "Hello there how are you today" << false;
    QTest::newRow("is_final absent counts as interim")
        << QList<
               QByteArray>{R"({"type":"Results","channel":{"alternatives":[{"transcript":"a"}]}})",
                           results("b")}
        << QStringList{"a", "b"} << "b" << false;
    QTest::newRow("type is case-sensitive")
        << QList<
               QByteArray>{R"({"type":"results","channel":{"alternatives":[{"transcript":"a"}]}})",
                           R"({"type":"metadata"})", R"({"type":"RESULTS"})"}
        << QStringList{} << "" << false;
    // All three messages decode, yet none carries a transcript, so there is nothing to report even
    // with is_final set.
    QTest::newRow("results without channel, alternatives or transcript")
        << QList<QByteArray>{R"({"type":"Results","is_final":true})",
                             R"({"type":"Results","channel":{"alternatives":[]}})",
                             R"({"type":"Results","channel":{"alternatives":[{"confidence":1}]}})"}
        << QStringList{} << "" << false;
    QTest::newRow("transcript without type")
        << QList<QByteArray>{R"({"is_final":true,"channel":{"alternatives":[{"transcript":"a"}]}})"}
        << QStringList{} << "" << false;
    QTest::newRow("other types ignored")
        << QList<
               QByteArray>{R"({"type":"SpeechStarted","channel":{"alternatives":[{"transcript":"x"}]}})",
                           R"({"type":"UtteranceEnd"})", results("kept")}
        << QStringList{"kept"} << "kept" << false;
    // The Metadata message carries a transcript on purpose: "x" must not reach the assembled text,
    // and the message must not count as a report.
    QTest::newRow("metadata sets the flag only")
        << QList<
               QByteArray>{results("words"),
                           R"({"type":"Metadata","channel":{"alternatives":[{"transcript":"x"}]}})"}
        << QStringList{"words"} << "words" << true;
    // Decoding comes before the type is acted on. The string in is_final makes the whole message
    // undecodable, so the flag stays false although the type itself reads Metadata.
    QTest::newRow("mistyped metadata is not metadata")
        << QList<QByteArray>{R"({"type":"Metadata","is_final":"yes"})"} << QStringList{} << ""
        << false;
    // A message that fails to decode is dropped whole and does no harm to its neighbours: "one"
    // stays and "two" is still appended.
    QTest::newRow("undecodable result between good ones")
        << QList<QByteArray>{results("one", "true"),
                             R"({"type":"Results","is_final":1,)"
                             R"("channel":{"alternatives":[{"transcript":"lost"}]}})",
                             results("two")}
        << QStringList{"one", "one two"} << "one two" << false;
}

void TestDeepgramProtocol::assemblesTranscript() {
    QFETCH(QList<QByteArray>, messages);
    QFETCH(QStringList, reported);
    QFETCH(QString, assembled);
    QFETCH(bool, metadata);

    TranscriptState state;
    QStringList reports;
    // The transcript is recorded only when handle returns true, so the list checks both which
    // messages report and what the text was at that moment. A message that wrongly reports adds an
    // extra entry, even if the text did not change.
    for (const QByteArray& message : messages) {
        if (state.handle(message))
            reports << state.assembled();
    }
    QCOMPARE(reports, reported);
    QCOMPARE(state.assembled(), assembled);
    QCOMPARE(state.receivedMetadata(), metadata);
}

void TestDeepgramProtocol::assemblyMatchesItsDefinition() {
    // Random sequences of messages against the assembled transcript as defined: the finals
    // joined by one space, the interim appended when not empty, trimmed. The pieces are
    // what trips up an incremental join: empty and blank texts, whitespace of several kinds
    // at either end, inner runs of spaces, letters outside ASCII.
    const QStringList pieces = {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("\t\n"),
        QStringLiteral("\u00a0"),
        QStringLiteral("\u3000 "),
        QStringLiteral("\r\n\r\n"),
        QStringLiteral("word"),
        QStringLiteral(" lead"),
        QStringLiteral("trail "),
        QStringLiteral("  both  "),
        QStringLiteral("in  side"),
        QStringLiteral("\u00fcn\u00efcode"),
        QStringLiteral("\u2003em\u2003"),
        QStringLiteral("a"),
        QStringLiteral("\u200bzero"),
    };
    // The seed fixes the whole sequence, so a failure can be replayed from the number in its
    // message. Seeds 50, 100 and so on up to 300 give six sequences of 5000 messages; the others
    // have 1 to 79, since the upper bound is exclusive.
    for (quint32 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator random(seed);
        TranscriptState state;
        QStringList finals;
        QString interim;
        const int length = seed % 50 == 0 ? 5000 : int(random.bounded(1, 80));
        for (int step = 0; step < length; ++step) {
            // One time in three a second piece is glued on, which creates inner runs as well:
            // "trail " followed by " lead" gives "trail  lead", whose two inner spaces must
            // survive because only the ends are trimmed.
            QString text = pieces.at(random.bounded(int(pieces.size())));
            if (random.bounded(3) == 0)
                text += pieces.at(random.bounded(int(pieces.size())));
            QJsonObject message{{QStringLiteral("type"), QStringLiteral("Results")}};
            QJsonObject alternative{{QStringLiteral("transcript"), text}};
            bool isFinal = false;
            bool carriesText = true;
            // Of eight equally likely cases, three are finals, two are interims and three must
            // leave the transcript alone. carriesText records which kind was drawn for the model
            // below.
            switch (random.bounded(8)) {
            case 0:
            case 1:
            case 2:
                isFinal = true;
                message.insert(QStringLiteral("is_final"), true);
                break;
            case 3: message.insert(QStringLiteral("is_final"), false); break;
            case 4: // is_final absent: an interim
                break;
            case 5:
                message = QJsonObject{{QStringLiteral("type"), QStringLiteral("Metadata")}};
                carriesText = false;
                break;
            case 6:
                message.insert(QStringLiteral("type"), QStringLiteral("SpeechStarted"));
                carriesText = false;
                break;
            case 7: // no transcript in the alternative
                alternative = QJsonObject{{QStringLiteral("confidence"), 0.5}};
                carriesText = false;
                break;
            }
            // The channel is added after the switch so that the alternative replaced in case 7 is
            // the one sent. Metadata and SpeechStarted messages get a channel with a transcript
            // too, which shows that the type alone keeps their text out.
            if (!message.contains(QStringLiteral("channel")))
                message.insert(
                    QStringLiteral("channel"),
                    QJsonObject{{QStringLiteral("alternatives"), QJsonArray{alternative}}});

            // toJson writes UTF-8 and escapes control characters, so pieces such as tabs and line
            // breaks arrive as valid JSON, unlike text pasted in by results.
            const bool reported = state.handle(QJsonDocument(message).toJson());
            bool expectReported = false;
            if (carriesText && !text.trimmed().isEmpty()) {
                expectReported = true;
                // A final with text ends the interim it supersedes; an interim with text just
                // replaces the previous one.
                if (isFinal) {
                    finals.append(text.trimmed());
                    interim.clear();
                } else {
                    interim = text.trimmed();
                }
            }
            // Rebuilt from the full list at each step, with no state carried over from the last
            // join, so an error in an incremental join cannot be repeated here. Appending to the
            // copy keeps the interim out of finals.
            QStringList parts = finals;
            if (!interim.isEmpty())
                parts.append(interim);
            const QString definition = parts.join(QLatin1Char(' ')).trimmed();
            // Checked after every message, so the first divergence is the one named, with its seed
            // and position. Comparing only at the end could miss a wrong text that a later message
            // covers up.
            if (state.assembled() != definition || reported != expectReported)
                QFAIL(qPrintable(QStringLiteral("seed %1, message %2: got \"%3\" (reported %4), "
                                                "want \"%5\" (reported %6)")
                                     .arg(seed)
                                     .arg(step)
                                     .arg(state.assembled())
                                     .arg(reported)
                                     .arg(definition)
                                     .arg(expectReported)));
        }
        // Equal joined text does not prove an equal split: finals "a" and "b" read the same as
        // final "a" with interim "b". These two checks tell them apart.
        QCOMPARE(state.finalSegments(), finals);
        QCOMPARE(state.interim(), interim);
    }
}

// Compares the message byte for byte, so added whitespace would fail although it would still be
// equivalent JSON. The size is checked first, which makes a length change show up as a number.
void TestDeepgramProtocol::closeStreamIsExact() {
    const QByteArray message(closeStreamMessage);
    QCOMPARE(message.size(), 22);
    QCOMPARE(message, QByteArray("{\"type\":\"CloseStream\"}"));
}

void TestDeepgramProtocol::buildsListenUrl_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<QString>("url");

    // Only the sample rate varies between rows and is filled in through %1. The language en-US is
    // what listenUrl uses when called without its third argument.
    const QString query = "?model=nova-3&language=en-US&encoding=linear16&sample_rate=%1"
                          "&channels=1&interim_results=true&smart_format=true&punctuate=true"
                          "&endpointing=300&vad_events=true";
    QTest::newRow("default") << "wss://api.deepgram.com" << 16000
                             << "wss://api.deepgram.com/v1/listen" + query.arg(16000);
    // A lone slash counts as no path, so the result has one slash before v1 and not two.
    QTest::newRow("trailing slash, other rate")
        << "wss://api.deepgram.com/" << 48000
        << "wss://api.deepgram.com/v1/listen" + query.arg(48000);
    QTest::newRow("port kept") << "wss://speech.example.org:8443" << 16000
                               << "wss://speech.example.org:8443/v1/listen" + query.arg(16000);
    QTest::newRow("loopback ws") << "ws://127.0.0.1:4567" << 16000
                                 << "ws://127.0.0.1:4567/v1/listen" + query.arg(16000);
    // The whole 127 block is loopback, so unencrypted ws has to be accepted for more than the
    // usual first address.
    QTest::newRow("other loopback address")
        << "ws://127.8.0.1:4567" << 16000 << "ws://127.8.0.1:4567/v1/listen" + query.arg(16000);
    // Spaces around the endpoint are dropped and the host is lowercased before the localhost
    // comparison matters, so a loosely typed value still qualifies for ws.
    QTest::newRow("localhost ws") << " ws://LocalHost:99 " << 16000
                                  << "ws://localhost:99/v1/listen" + query.arg(16000);
    QTest::newRow("ipv6 loopback")
        << "ws://[::1]:4567" << 16000 << "ws://[::1]:4567/v1/listen" + query.arg(16000);
    QTest::newRow("scheme case") << "WSS://api.deepgram.com" << 16000
                                 << "wss://api.deepgram.com/v1/listen" + query.arg(16000);
}

void TestDeepgramProtocol::buildsListenUrl() {
    QFETCH(QString, endpoint);
    QFETCH(int, sampleRate);
    QFETCH(QString, url);
    const auto built = listenUrl(endpoint, sampleRate);
    // listenUrl returns either a URL or a problem. Handling the problem first puts its description
    // in the test output and keeps the std::get below from throwing.
    if (const auto* problem = std::get_if<EndpointProblem>(&built))
        QFAIL(qPrintable(problem->description));
    QCOMPARE(std::get<QUrl>(built).toString(QUrl::FullyEncoded), url);
    // Query items in this exact order, as the service documents them.
    const auto items = QUrlQuery(std::get<QUrl>(built)).queryItems();
    QCOMPARE(items.first().first, QStringLiteral("model"));
    QCOMPARE(items.last().first, QStringLiteral("vad_events"));
}

// The terms are the user's own text: each must arrive as one item, exactly as typed,
// whatever characters it holds.
void TestDeepgramProtocol::carriesLanguageAndKeyterms_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QString>("tail"); // the encoded query after vad_events

    QTest::newRow("none") << "es" << QStringList() << QString();
    // A bare ampersand would end the item and split "R&D" in two, so it becomes %26. The space is
    // sent as %20, and the accented letter as its two UTF-8 bytes, C3 AB.
    QTest::newRow("space, ampersand, accent")
        << "multi" << QStringList{"Orivox Cloud", "R&D", "Zoë"}
        << "&keyterm=Orivox%20Cloud&keyterm=R%26D&keyterm=Zo%C3%AB";
    // Left bare, a plus may be read as a space by a server that decodes forms, a percent sign
    // would start an escape, and a hash would cut off the query as a fragment.
    QTest::newRow("query syntax") << "fr" << QStringList{"a=b", "x+y", "50%", "#tag", "?q"}
                                  << "&keyterm=a%3Db&keyterm=x%2By&keyterm=50%25"
                                     "&keyterm=%23tag&keyterm=%3Fq";
    // Neither sorted nor stripped of duplicates: "zeta" appears twice, on either side of "alpha".
    QTest::newRow("order kept, repeats kept") << "de" << QStringList{"zeta", "alpha", "zeta"}
                                              << "&keyterm=zeta&keyterm=alpha&keyterm=zeta";
}

void TestDeepgramProtocol::carriesLanguageAndKeyterms() {
    QFETCH(QString, language);
    QFETCH(QStringList, terms);
    QFETCH(QString, tail);
    const auto built = listenUrl(QStringLiteral("ws://127.0.0.1:9"), 16000, {language, terms});
    // Stops here if a problem came back. The reference taken next points into built, which lives
    // to the end of the slot.
    QVERIFY(std::holds_alternative<QUrl>(built));
    const QUrl& url = std::get<QUrl>(built);
    const QString encoded = url.toString(QUrl::FullyEncoded);
    // The ampersand on each side makes the match cover the whole value, so "es" would not pass on
    // a longer tag that merely begins with it.
    QVERIFY2(encoded.contains(QStringLiteral("&language=") + language + QStringLiteral("&")),
             qPrintable(encoded));
    // endsWith pins the terms to the very end. With no terms the tail is empty, so the URL must
    // stop at vad_events, without an empty keyterm item.
    QVERIFY2(encoded.endsWith(QStringLiteral("&vad_events=true") + tail), qPrintable(encoded));
    // Decoded the way a server reads it, the terms come back whole and in order.
    QStringList decoded;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (name == QStringLiteral("keyterm"))
            decoded.append(value);
    }
    QCOMPARE(decoded, terms);
}

// mentions is a fragment the description must contain, which ties each refusal to its reason:
// wrong scheme, unparsable address, or more than a host.
void TestDeepgramProtocol::refusesUnusableEndpoints_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("plain ws to a remote host") << "ws://api.deepgram.com"
                                               << "wss://";
    // The host merely begins like a loopback address. A prefix comparison would let it through, so
    // the row requires the host to be judged as a whole.
    QTest::newRow("ws to a look-alike host") << "ws://127.0.0.1.example.com"
                                             << "wss://";
    // The loopback exception applies to ws alone; http is refused even for a local address.
    QTest::newRow("http") << "http://127.0.0.1:80"
                          << "wss://";
    QTest::newRow("https") << "https://api.deepgram.com"
                           << "wss://";
    // Without a scheme the text parses as a relative path with no host, so it is refused as not
    // valid and not as a wrong scheme.
    QTest::newRow("no scheme") << "api.deepgram.com"
                               << "valid";
    QTest::newRow("empty") << ""
                           << "valid";
    QTest::newRow("garbage") << "wss://exa mple.com"
                             << "valid";
    // Any path beyond a single slash is refused, because listenUrl adds its own. A port is still
    // allowed, as the accepted rows show.
    QTest::newRow("path") << "wss://api.deepgram.com/v2"
                          << "host only";
    QTest::newRow("query") << "wss://api.deepgram.com?x=1"
                           << "host only";
    QTest::newRow("user info") << "wss://user:pw@api.deepgram.com"
                               << "host only";
}

void TestDeepgramProtocol::refusesUnusableEndpoints() {
    QFETCH(QString, endpoint);
    QFETCH(QString, mentions);
    const auto built = listenUrl(endpoint, 16000);
    QVERIFY(std::holds_alternative<EndpointProblem>(built));
    const QString description = std::get<EndpointProblem>(built).description;
    QVERIFY2(description.contains(mentions), qPrintable(description));
    // Descriptions carry no closing full stop, so they can be placed inside a longer sentence.
    QVERIFY(!description.endsWith(QLatin1Char('.')));
}

void TestDeepgramProtocol::requestCarriesTokenAndTimeout() {
    const QUrl url(QStringLiteral("wss://api.deepgram.com/v1/listen"));
    const QNetworkRequest request = listenRequest(url, QStringLiteral("test-key-123 ü"));
    // The key is sent as UTF-8: ü must arrive as the bytes C3 BC, where Latin-1 would give the
    // single byte FC. The non-ASCII letter is there to tell the two apart.
    QCOMPARE(request.rawHeader("Authorization"), QByteArray("Token test-key-123 \xc3\xbc"));
    // Qt counts the transfer timeout in milliseconds, so this is one minute.
    QCOMPARE(request.transferTimeout(), 60'000);
    QCOMPARE(request.url(), url);
}

// Starts a QCoreApplication, so the tests run without a display. The moc include after it is
// needed because the Q_OBJECT class is declared in a source file; without it the meta-object code
// would be missing at link time.
QTEST_GUILESS_MAIN(TestDeepgramProtocol)
#include "tst_deepgram_protocol.moc"

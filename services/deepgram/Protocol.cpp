/*
 * Turns bytes from the speech service into a running transcript, and an endpoint setting into the
 * URL and request that open the stream. Each message goes through decodeEnvelope(), which checks
 * the JSON types, and then TranscriptState::handle(), which files the text as a final segment or
 * as the current interim and has reassemble() rebuild the joined text. On the outgoing side,
 * listenUrl() checks the setting before building the address that listenRequest() can then wrap
 * with the API key. Failures come back as an empty optional, false or an EndpointProblem.
 */
#include "services/deepgram/Protocol.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QUrlQuery>

namespace orivox::deepgram {

namespace {

// Distinguishes "absent" (missing or null) from "present with the wrong type" so a
// malformed field rejects the whole message instead of reading as missing.
enum class Field { absent, ok, wrongType };

// Writes `out` only when the result is ok. Callers test for wrongType alone, so an absent field
// simply leaves their optional empty.
Field optionalString(const QJsonObject& object, QLatin1StringView key,
                     std::optional<QString>& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return Field::absent;
    if (!value.isString())
        return Field::wrongType;
    out = value.toString();
    return Field::ok;
}

Field optionalBool(const QJsonObject& object, QLatin1StringView key, std::optional<bool>& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return Field::absent;
    if (!value.isBool())
        return Field::wrongType;
    out = value.toBool();
    return Field::ok;
}

// One bad element rejects the whole list. An element without a transcript still gets an entry, so
// positions match the message and handle() can rely on the first.
std::optional<Channel> decodeChannel(const QJsonObject& object) {
    const QJsonValue alternatives = object.value(QLatin1StringView("alternatives"));
    if (!alternatives.isArray())
        return std::nullopt; // required: missing, null or another type all fail
    Channel channel;
    const QJsonArray array = alternatives.toArray();
    channel.alternatives.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
        Alternative alternative;
        if (optionalString(element.toObject(), QLatin1StringView("transcript"),
                           alternative.transcript) == Field::wrongType)
            return std::nullopt;
        channel.alternatives.append(std::move(alternative));
    }
    return channel;
}

} // namespace

std::optional<Envelope> decodeEnvelope(QByteArrayView message) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    Envelope envelope;
    if (optionalString(object, QLatin1StringView("type"), envelope.type) == Field::wrongType)
        return std::nullopt;
    if (optionalBool(object, QLatin1StringView("is_final"), envelope.isFinal) == Field::wrongType)
        return std::nullopt;
    const QJsonValue channel = object.value(QLatin1StringView("channel"));
    if (!channel.isUndefined() && !channel.isNull()) {
        if (!channel.isObject())
            return std::nullopt;
        envelope.channel = decodeChannel(channel.toObject());
        // Without this check a malformed channel would look the same as a missing one, since both
        // leave the optional empty.
        if (!envelope.channel)
            return std::nullopt;
    }
    return envelope;
}

// Every path that returns false leaves the segments, the interim and the assembled text as they
// were; a "Metadata" message changes only its flag.
bool TranscriptState::handle(QByteArrayView message) {
    const std::optional<Envelope> envelope = decodeEnvelope(message);
    if (!envelope || !envelope->type)
        return false;
    if (*envelope->type == QLatin1StringView("Metadata")) {
        m_receivedMetadata = true;
        return false;
    }
    if (*envelope->type != QLatin1StringView("Results"))
        return false;
    if (!envelope->channel || envelope->channel->alternatives.isEmpty())
        return false;
    const std::optional<QString>& transcript = envelope->channel->alternatives.first().transcript;
    if (!transcript)
        return false;
    QString text = transcript->trimmed();
    if (text.isEmpty())
        return false;
    // A missing is_final counts as interim. A final result takes the place of the interim, which
    // must be cleared or its words would appear twice; an interim result overwrites the one before
    // it.
    if (envelope->isFinal.value_or(false)) {
        m_finalSegments.append(std::move(text));
        m_interim.clear();
    } else {
        m_interim = std::move(text);
    }
    reassemble();
    return true;
}

void TranscriptState::reassemble() {
    const Assembly& latest = m_assemblies[m_latest];
    Assembly& next = m_assemblies[1 - m_latest];
    if (!next.text.isDetached()) {
        // Still held elsewhere (or never built): start again from the latest one's finals,
        // one copy, with room to grow.
        QString copy;
        // Spare room for later appends: a latest text of 100 characters reserves 100 + 50 + 64 =
        // 214.
        copy.reserve(latest.text.size() + latest.text.size() / 2 + 64);
        copy.append(QStringView(latest.text).left(latest.finalsLength));
        next = Assembly{std::move(copy), latest.finalsLength, latest.finalsCount};
    }
    // Cuts off the old interim and its leading space. With "hello wor" and finalsLength 5, "hello"
    // remains.
    next.text.truncate(next.finalsLength);
    // This assembly missed the previous update, so it may lack more than one final. Starting at
    // its own count adds just those: holding 1 of 3, it appends the segments at indexes 1 and 2.
    for (qsizetype i = next.finalsCount; i < m_finalSegments.size(); ++i) {
        if (!next.text.isEmpty())
            next.text.append(QLatin1Char(' '));
        next.text.append(m_finalSegments.at(i));
    }
    // Must be recorded before the interim is appended, because the next truncation of this
    // assembly cuts here.
    next.finalsLength = next.text.size();
    next.finalsCount = m_finalSegments.size();
    if (!m_interim.isEmpty()) {
        if (!next.text.isEmpty())
            next.text.append(QLatin1Char(' '));
        next.text.append(m_interim);
    }
    m_latest = 1 - m_latest;
}

namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

std::variant<QUrl, EndpointProblem> listenUrl(const QString& endpoint, int sampleRate,
                                              const SpeechStreamOptions& options) {
    const QUrl base(endpoint.trimmed(), QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty())
        return EndpointProblem{
            QStringLiteral("The speech service address in settings isn't a valid address, like "
                           "wss://api.deepgram.com")};
    const QString scheme = base.scheme().toLower();
    const bool secure = scheme == QLatin1StringView("wss");
    const bool localPlain = scheme == QLatin1StringView("ws") && isLoopbackHost(base.host());
    if (!secure && !localPlain)
        return EndpointProblem{QStringLiteral(
            "The speech service address in settings must start with wss:// (ws:// works "
            "only for this computer)")};
    // Only scheme, host and port are carried into the new URL, so anything else in the setting is
    // refused rather than silently dropped.
    if (!base.userInfo().isEmpty() || base.hasQuery() || base.hasFragment() ||
        (!base.path().isEmpty() && base.path() != QLatin1StringView("/")))
        return EndpointProblem{
            QStringLiteral("The speech service address in settings must be a host only, like "
                           "wss://api.deepgram.com")};

    QUrl url;
    url.setScheme(scheme);
    url.setHost(base.host());
    // port() is -1 when the setting names none, and setting -1 leaves the new URL without one too.
    url.setPort(base.port());
    url.setPath(QStringLiteral("/v1/listen"));
    const QList<std::pair<QString, QString>> items = {
        {QStringLiteral("model"), QStringLiteral("nova-3")},
        {QStringLiteral("language"), options.language},
        {QStringLiteral("encoding"), QStringLiteral("linear16")},
        {QStringLiteral("sample_rate"), QString::number(sampleRate)},
        {QStringLiteral("channels"), QStringLiteral("1")},
        {QStringLiteral("interim_results"), QStringLiteral("true")},
        {QStringLiteral("smart_format"), QStringLiteral("true")},
        {QStringLiteral("punctuate"), QStringLiteral("true")},
        {QStringLiteral("endpointing"), QStringLiteral("300")},
        {QStringLiteral("vad_events"), QStringLiteral("true")},
    };
    // Built by hand rather than with QUrlQuery, which leaves "&", "=", "+" and others
    // as they are in values: a term such as "R&D" would end its item early.
    QStringList parts;
    // Percent-encoded output is plain ASCII, so reading it as Latin-1 loses nothing. The term
    // "R&D" becomes keyterm=R%26D, leaving the raw "=" and "&" as separators only.
    const auto add = [&parts](const QString& name, const QString& value) {
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' +
                                         QUrl::toPercentEncoding(value)));
    };
    for (const auto& [name, value] : items)
        add(name, value);
    for (const QString& term : options.keyterms)
        add(QStringLiteral("keyterm"), term);
    // The text is already encoded and strict mode takes it as such; decoded mode would encode the
    // percent signs again, turning %26 into %2526.
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

QNetworkRequest listenRequest(const QUrl& url, const QString& apiKey) {
    QNetworkRequest request(url);
    // The timeout is given in milliseconds: 60 * 1000 = 60000.
    request.setTransferTimeout(requestTimeoutSeconds * 1000);
    request.setRawHeader("Authorization", "Token " + apiKey.toUtf8());
    return request;
}

} // namespace orivox::deepgram

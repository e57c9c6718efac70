/*
 * Plays the desktop's Secret Service on the session bus with one item in one collection, so a
 * client can run its real D-Bus calls against it. A client opens a session, searches, and reads
 * the secret with GetSecrets; if the item is locked, Unlock hands back a prompt path, and calling
 * Prompt there leads to promptCalled(), which ends as the constructor's ending says. The locked
 * flag ties these steps together: search, unlock and read all consult it.
 */
#include "FakeSecretService.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QUuid>

namespace orivox::test {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString collectionPath = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString itemPath = QStringLiteral("/org/freedesktop/secrets/collection/login/1");
const QString sessionPath = QStringLiteral("/org/freedesktop/secrets/session/1");
const QString promptPath = QStringLiteral("/org/freedesktop/secrets/prompt/1");

// The Secret Service's (oayays): session, parameters, value, content type.
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret) {
    argument.beginStructure();
    // The order here fixes the wire signature (oayays) and must match the reading operator below.
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace orivox::test

// The macro specializes a template of the global namespace, so orivox::test is closed before it
// and reopened after.
Q_DECLARE_METATYPE(orivox::test::Secret)

namespace orivox::test {

void FakeSecretPrompt::Prompt(const QString&) {
    m_service.promptCalled();
}

void FakeSecretPrompt::Dismiss() {
    Q_EMIT Completed(true, QDBusVariant(QVariant::fromValue(QList<QDBusObjectPath>{})));
}

// The random suffix gives each instance its own bus connection; connectToBus() with a name already
// in use would hand back the existing one.
FakeSecretService::FakeSecretService(QByteArray secret, bool locked, PromptEnding ending)
    : m_secret(std::move(secret)), m_locked(locked), m_ending(ending),
      m_connectionName(QStringLiteral("fake-secret-service-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)),
      m_prompt(*this) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    qDBusRegisterMetaType<Secret>();
    qDBusRegisterMetaType<QMap<QDBusObjectPath, Secret>>();
}

FakeSecretService::~FakeSecretService() {
    vanish();
}

bool FakeSecretService::start() {
    // The service name comes last, so a client that sees it on the bus finds both objects already
    // there.
    return m_connection.isConnected() &&
           m_connection.registerObject(servicePath, this,
                                       QDBusConnection::ExportAllSlots |
                                           QDBusConnection::ExportAllProperties) &&
           m_connection.registerObject(promptPath, &m_prompt,
                                       QDBusConnection::ExportAllSlots |
                                           QDBusConnection::ExportAllSignals) &&
           m_connection.registerService(serviceName);
}

void FakeSecretService::vanish() {
    if (!m_connection.isConnected()) {
        return;
    }
    m_connection.unregisterObject(promptPath);
    m_connection.unregisterObject(servicePath);
    QDBusConnection::disconnectFromBus(m_connectionName);
    // The bus connection closes only when the last QDBusConnection referring to it is gone, so
    // this handle is dropped too. It also makes a second call, such as the destructor's, return
    // early.
    m_connection = QDBusConnection(QString());
}

QList<QDBusObjectPath> FakeSecretService::collections() const {
    return {QDBusObjectPath(collectionPath)};
}

QDBusVariant FakeSecretService::OpenSession(const QString& algorithm, const QDBusVariant&,
                                            QDBusObjectPath& result) {
    if (algorithm != u"plain") {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("only plain"));
        return {};
    }
    result = QDBusObjectPath(sessionPath);
    return QDBusVariant(QString());
}

QList<QDBusObjectPath> FakeSecretService::SearchItems(const QMap<QString, QString>& attributes,
                                                      QList<QDBusObjectPath>& locked) {
    locked.clear();
    if (attributes.value(QStringLiteral("account")) != u"deepgramAPIKey") {
        return {};
    }
    if (m_locked) {
        locked = {QDBusObjectPath(itemPath)};
        return {};
    }
    return {QDBusObjectPath(itemPath)};
}

QList<QDBusObjectPath> FakeSecretService::Unlock(const QList<QDBusObjectPath>& objects,
                                                 QDBusObjectPath& prompt) {
    if (!m_locked) {
        // The path "/" tells the caller that no prompt is needed.
        prompt = QDBusObjectPath(QStringLiteral("/"));
        return objects;
    }
    prompt = QDBusObjectPath(promptPath);
    return {};
}

void FakeSecretService::GetSecrets(const QList<QDBusObjectPath>& items,
                                   const QDBusObjectPath& session) {
    QMap<QDBusObjectPath, Secret> secrets;
    for (const QDBusObjectPath& item : items) {
        // Locked or unknown items are left out of the reply instead of causing an error.
        if (item.path() == itemPath && !m_locked) {
            secrets.insert(item, Secret{session, {}, m_secret, QStringLiteral("text/plain")});
        }
    }
    const QDBusMessage reply = message().createReply(QVariant::fromValue(secrets));
    // The map is sent by hand, so Qt must be told not to send its own empty reply for this void
    // slot.
    setDelayedReply(true);
    connection().send(reply);
}

void FakeSecretService::promptCalled() {
    m_promptShown = true;
    switch (m_ending) {
    case PromptEnding::unlocks:
        // Unlocked before the signal, so a client that reacts with GetSecrets gets the secret; the
        // other endings leave the item locked.
        m_locked = false;
        Q_EMIT m_prompt.Completed(false, QDBusVariant(QVariant::fromValue(
                                             QList<QDBusObjectPath>{QDBusObjectPath(itemPath)})));
        break;
    case PromptEnding::dismissed:
        Q_EMIT m_prompt.Completed(true,
                                  QDBusVariant(QVariant::fromValue(QList<QDBusObjectPath>{})));
        break;
    case PromptEnding::never: break;
    }
}

} // namespace orivox::test

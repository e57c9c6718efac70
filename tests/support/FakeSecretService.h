#pragma once

// A Secret Service (org.freedesktop.secrets) of the test's own, on a bus connection of its
// own, holding one item, locked or not. Unlocking it goes through a prompt whose ending the
// test chooses: answered, dismissed (the user cancelled), or never, and the service can
// vanish from the bus while its prompt shows, as a keyring daemon that is killed does.
//
// Only what libsecret asks for a lookup: OpenSession ("plain"), SearchItems, Unlock,
// GetSecrets and the prompt's Prompt/Dismiss/Completed.

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

namespace orivox::test {

class FakeSecretService;

class FakeSecretPrompt : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Prompt")

public:
    explicit FakeSecretPrompt(FakeSecretService& service) : m_service(service) {}

public Q_SLOTS:
    void Prompt(const QString& windowId);
    void Dismiss();

Q_SIGNALS:
    void Completed(bool dismissed, const QDBusVariant& result);

private:
    FakeSecretService& m_service;
};

class FakeSecretService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Service")
    Q_PROPERTY(QList<QDBusObjectPath> Collections READ collections)

public:
    enum class PromptEnding {
        unlocks,   // the user typed the password: the item is unlocked
        dismissed, // the user cancelled the prompt
        never,     // the prompt shows and nothing ever answers
    };

    FakeSecretService(QByteArray secret, bool locked, PromptEnding ending);
    ~FakeSecretService() override;

    // Takes the well-known name on a connection of its own.
    [[nodiscard]] bool start();
    // Leaves the bus at once, as a killed daemon does: its name and every object go.
    void vanish();

    // Set (from the bus's thread) once a client asked the prompt to show.
    [[nodiscard]] bool promptShown() const { return m_promptShown; }
    [[nodiscard]] bool locked() const { return m_locked; }

    [[nodiscard]] QList<QDBusObjectPath> collections() const;

public Q_SLOTS:
    QDBusVariant OpenSession(const QString& algorithm, const QDBusVariant& input,
                             QDBusObjectPath& result);
    QList<QDBusObjectPath> SearchItems(const QMap<QString, QString>& attributes,
                                       QList<QDBusObjectPath>& locked);
    QList<QDBusObjectPath> Unlock(const QList<QDBusObjectPath>& objects, QDBusObjectPath& prompt);
    void GetSecrets(const QList<QDBusObjectPath>& items, const QDBusObjectPath& session);

private:
    friend class FakeSecretPrompt;
    void promptCalled();

    QByteArray m_secret;
    std::atomic<bool> m_locked;
    PromptEnding m_ending;
    std::atomic<bool> m_promptShown{false};
    QString m_connectionName;
    QDBusConnection m_connection;
    FakeSecretPrompt m_prompt;
};

} // namespace orivox::test

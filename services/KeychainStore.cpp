/*
 * Stores secrets as items in a secret store and reads them back. itemId() builds the address that
 * lookup() and set() share, so a key written by one is found by the other. lookup() turns what the
 * store returns into text or a reason for its absence, while set() reports a refused write by
 * throwing Error.
 */
#include "KeychainStore.h"

#include "platform/AppIdentity.h"
#include "platform/LibsecretStore.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace orivox {

namespace {

platform::SecretItemId itemId(SecretKey key) {
    return {platform::applicationIdentifier, rawValue(key)};
}

QString label(SecretKey key) {
    switch (key) {
    case SecretKey::deepgramAPIKey: return QStringLiteral("Orivox: Deepgram API key");
    }
    return {};
}

} // namespace

// Part of each item's address: changing a string here leaves items already stored under the old
// one out of reach.
QString rawValue(SecretKey key) {
    switch (key) {
    case SecretKey::deepgramAPIKey: return QStringLiteral("deepgramAPIKey");
    }
    return {};
}

// A missing service wins over code and message. Otherwise code 5 with an empty message ends in
// "(error 5)".
KeychainStore::Error::Error(int code, const QString& storeMessage, bool serviceMissing)
    : UserFacingError(
          serviceMissing ? noServiceText
          : storeMessage.isEmpty()
              ? QCoreApplication::translate("Keyring",
                                            "The system keyring couldn't save the key (error %1)")
                    .arg(code)
              : QCoreApplication::translate(
                    "Keyring", "The system keyring couldn't save the key: %1 (error %2)")
                    .arg(storeMessage)
                    .arg(code)),
      m_code(code), m_serviceMissing(serviceMissing) {}

KeychainStore KeychainStore::system() {
    // Static because the returned KeychainStore keeps only a pointer to it.
    static platform::LibsecretStore store;
    return KeychainStore(store);
}

KeychainStore::Lookup KeychainStore::lookup(SecretKey key) const {
    const platform::SecretRead read = m_store->read(itemId(key));
    if (!read.value) {
        if (!read.error) {
            return {};
        }
        using Kind = platform::SecretStoreError::Kind;
        // Kinds not named here fall through to unavailable.
        const Lookup::Failure failure =
            read.error->kind == Kind::locked      ? Lookup::Failure::locked
            : read.error->kind == Kind::noAnswer  ? Lookup::Failure::noAnswer
            : read.error->kind == Kind::noService ? Lookup::Failure::noService
                                                  : Lookup::Failure::unavailable;
        return {std::nullopt, true, failure};
    }
    // Stateless makes a sequence cut off at the end, such as a lone 0xC3, an error instead of
    // being held for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(*read.value);
    if (utf8.hasError()) {
        return {};
    }
    return {std::move(text), false};
}

void KeychainStore::set(const QString& value, SecretKey key) const {
    const platform::SecretItemId id = itemId(key);
    m_store->remove(id);
    if (value.isEmpty()) {
        return;
    }
    // Written as UTF-8, which lookup() expects when decoding.
    if (const auto error = m_store->add(id, value.toUtf8(), label(key))) {
        throw Error(error->code, error->message,
                    error->kind == platform::SecretStoreError::Kind::noService);
    }
}

} // namespace orivox

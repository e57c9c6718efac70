#include "JsonFileDefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

namespace orivox::platform {

Q_LOGGING_CATEGORY(lcDefaults, "orivox.defaults", QtWarningMsg)

namespace {
const QString dataMember = QStringLiteral("data");
}

JsonFileDefaultsStore::JsonFileDefaultsStore(QString path) : m_path(std::move(path)) {
    QFile file(m_path);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_unreadableFileOnDisk = true;
        qCWarning(lcDefaults) << "cannot read" << m_path << file.errorString();
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_unreadableFileOnDisk = true;
        qCWarning(lcDefaults) << "ignoring unreadable settings file" << m_path;
        return;
    }
    m_values = document.object();
}

QString JsonFileDefaultsStore::standardPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orivox/defaults.json");
}

std::optional<DefaultsStore::Value> JsonFileDefaultsStore::object(const QString& key) const {
    const QJsonValue value = m_values.value(key);
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isString()) {
        return value.toString();
    }
    if (value.isObject()) {
        const QJsonValue encoded = value.toObject().value(dataMember);
        if (!encoded.isString()) {
            return std::nullopt;
        }
        auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return std::nullopt;
        }
        return *decoded;
    }
    return std::nullopt;
}

void JsonFileDefaultsStore::set(const QString& key, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QByteArray>) {
                m_values.insert(key, QJsonObject{{dataMember, QString::fromLatin1(v.toBase64())}});
            } else {
                m_values.insert(key, v);
            }
        },
        value);
    write();
}

void JsonFileDefaultsStore::write() {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (m_unreadableFileOnDisk) {
        // Keep what the user had; it may be recoverable by hand.
        const QString aside = m_path + QStringLiteral(".bad");
        QFile::remove(aside);
        QFile::copy(m_path, aside);
        m_unreadableFileOnDisk = false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcDefaults) << "cannot write" << m_path << file.errorString();
        return;
    }
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qCWarning(lcDefaults) << "cannot write" << m_path << file.errorString();
    }
}

} // namespace orivox::platform

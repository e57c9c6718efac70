#include "JsonFileDefaultsStore.h"

#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace orivox::platform {

namespace {
const QString dataMember = QStringLiteral("data");

QJsonValue encode(const DefaultsStore::Value& value) {
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QByteArray>) {
                return QJsonObject{{dataMember, QString::fromLatin1(v.toBase64())}};
            } else if constexpr (std::is_same_v<T, QStringList>) {
                return QJsonArray::fromStringList(v);
            } else {
                return QJsonValue(v);
            }
        },
        value);
}

} // namespace

JsonFileDefaultsStore::JsonFileDefaultsStore(QString path) : m_path(std::move(path)) {
    m_values = load().values;
    qCDebug(lcSettings).noquote() << "read" << m_values.size() << "settings from" << m_path;
}

QString JsonFileDefaultsStore::standardPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orivox/defaults.json");
}

JsonFileDefaultsStore::Contents JsonFileDefaultsStore::load() const {
    const FileRead read = readRegularFile(m_path, maximumFileSize);
    switch (read.status) {
    case FileRead::Status::ok: break;
    case FileRead::Status::absent: return {OnDisk::absent, {}};
    case FileRead::Status::dangling:
        // Writing would create whatever file it names.
        qCWarning(lcSettings).noquote()
            << "settings file" << m_path << "is a link to nothing; ignoring it";
        return {OnDisk::foreign, {}};
    case FileRead::Status::notRegular:
        qCWarning(lcSettings).noquote()
            << "settings file" << m_path
            << "is not a regular file (a pipe, a device or a folder); ignoring it";
        return {OnDisk::foreign, {}};
    case FileRead::Status::tooLarge:
        qCWarning(lcSettings).noquote() << "settings file" << m_path << "is larger than"
                                        << maximumFileSize << "bytes; ignoring it";
        return {OnDisk::unreadable, {}};
    case FileRead::Status::failed:
        qCWarning(lcSettings).noquote()
            << "cannot read settings file" << m_path << ':' << read.error;
        return {OnDisk::foreign, {}};
    }

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcSettings).noquote()
            << "settings file" << m_path << "is not a JSON object; ignoring it";
        return {OnDisk::unreadable, {}};
    }
    return {OnDisk::values, document.object()};
}

std::optional<DefaultsStore::Value> JsonFileDefaultsStore::object(const QString& key) const {
    const QJsonValue value = m_values.value(key);
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isString()) {
        return value.toString();
    }
    if (value.isArray()) {
        // One member that is not a text makes the whole list unreadable: half a list
        // would silently drop what the user wrote.
        QStringList texts;
        for (const QJsonValue& member : value.toArray()) {
            if (!member.isString()) {
                return std::nullopt;
            }
            texts.append(member.toString());
        }
        return texts;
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

bool JsonFileDefaultsStore::contains(const QString& key) const {
    return m_values.contains(key);
}

void JsonFileDefaultsStore::set(const QString& key, const Value& value) {
    const QJsonValue encoded = encode(value);
    m_values.insert(key, encoded);
    m_unsaved.insert(key, encoded);

    // Merge onto the file as it is now, not as it was at start: members the user edited
    // by hand meanwhile stay as they are.
    Contents now = load();
    switch (now.state) {
    case OnDisk::foreign:
        qCWarning(lcSettings).noquote()
            << "not saving setting" << key << "there; the change lasts until Orivox quits";
        return;
    case OnDisk::unreadable:
        // Keep what the user had; it may be recoverable by hand.
        if (!keepAside()) {
            return;
        }
        now.values = QJsonObject();
        break;
    case OnDisk::absent:
    case OnDisk::values: break;
    }
    for (auto it = m_unsaved.constBegin(); it != m_unsaved.constEnd(); ++it) {
        now.values.insert(it.key(), it.value());
    }
    if (write(now.values)) {
        m_unsaved = QJsonObject();
        m_values = now.values;
    }
}

bool JsonFileDefaultsStore::keepAside() const {
    const QString aside = m_path + QStringLiteral(".bad");
    QFile::remove(aside);
    // A second name costs nothing whatever the file's size; copying is the fallback where
    // the path is a link into another file system.
    if (::linkat(AT_FDCWD, QFile::encodeName(m_path).constData(), AT_FDCWD,
                 QFile::encodeName(aside).constData(), AT_SYMLINK_FOLLOW) == 0 ||
        QFile::copy(m_path, aside)) {
        return true;
    }
    qCWarning(lcSettings).noquote() << "cannot keep the unreadable settings file" << m_path
                                    << "aside as" << aside + QStringLiteral("; not replacing it");
    return false;
}

bool JsonFileDefaultsStore::write(const QJsonObject& values) {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // A link to a settings file kept elsewhere (a dotfiles folder) stays a link: its file is
    // replaced. Links to anything else never get here.
    const QFileInfo info(m_path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : m_path;
    const std::optional<QString> failed =
        replaceFile(target, QJsonDocument(values).toJson(QJsonDocument::Indented), 0600);
    if (failed) {
        // Every later change fails the same way until there is room again: one line says it.
        if (!m_writeFailing) {
            qCWarning(lcSettings).noquote()
                << "settings not saved, the file is kept as it was:" << *failed
                << "; changes last until Orivox quits unless a later save succeeds";
        }
        m_writeFailing = true;
        return false;
    }
    if (std::exchange(m_writeFailing, false)) {
        qCInfo(lcSettings).noquote() << "settings saved again to" << target;
    }
    return true;
}

} // namespace orivox::platform

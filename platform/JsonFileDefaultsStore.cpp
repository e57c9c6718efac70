#include "JsonFileDefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orivox::platform {

namespace {
const QString dataMember = QStringLiteral("data");

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd = -1;
};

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

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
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
    const QByteArray native = QFile::encodeName(m_path);
    // Opening without blocking returns at once for a pipe with no writer; what was opened
    // is then judged by fstat, which also sees through links (to /dev/zero, say).
    const FileDescriptor fd(
        ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && ::lstat(native.constData(), &link) == 0) {
            // A link to nothing: writing would create whatever file it names.
            qCWarning(lcSettings).noquote()
                << "settings file" << m_path << "is a link to nothing; ignoring it";
            return {OnDisk::foreign, {}};
        }
        if (error == ENOENT) {
            return {OnDisk::absent, {}};
        }
        qCWarning(lcSettings).noquote()
            << "cannot read settings file" << m_path << ':' << errorText(error);
        return {OnDisk::foreign, {}};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        qCWarning(lcSettings).noquote()
            << "settings file" << m_path
            << "is not a regular file (a pipe, a device or a folder); ignoring it";
        return {OnDisk::foreign, {}};
    }
    if (st.st_size > maximumFileSize) {
        qCWarning(lcSettings).noquote() << "settings file" << m_path << "is larger than"
                                        << maximumFileSize << "bytes; ignoring it";
        return {OnDisk::unreadable, {}};
    }

    // One byte more than fstat said, to notice a file that grows while it is read.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maximumFileSize) {
                break;
            }
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, maximumFileSize + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            qCWarning(lcSettings).noquote()
                << "cannot read settings file" << m_path << ':' << errorText(errno);
            return {OnDisk::foreign, {}};
        }
        if (n == 0) {
            break;
        }
        filled += n;
    }
    if (filled > maximumFileSize) {
        qCWarning(lcSettings).noquote() << "settings file" << m_path << "is larger than"
                                        << maximumFileSize << "bytes; ignoring it";
        return {OnDisk::unreadable, {}};
    }
    bytes.truncate(filled);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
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

bool JsonFileDefaultsStore::write(const QJsonObject& values) const {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcSettings).noquote() << "cannot write" << m_path << file.errorString();
        return false;
    }
    file.write(QJsonDocument(values).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qCWarning(lcSettings).noquote() << "cannot write" << m_path << file.errorString();
        return false;
    }
    return true;
}

} // namespace orivox::platform

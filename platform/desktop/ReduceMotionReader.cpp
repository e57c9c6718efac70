#include "ReduceMotionReader.h"

#include "platform/SafeFile.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>

#include <memory>

Q_LOGGING_CATEGORY(lcReduceMotion, "orivox.platform.reducemotion", QtWarningMsg)

namespace orivox::platform {

namespace {

// A portal that is being started by the bus answers within a second or two; one that has not
// answered by then is not going to help.
constexpr int portalTimeoutMs = 5000;
constexpr int gsettingsTimeoutMs = 5000;
// KDE's kdeglobals is a few kilobytes (colour schemes included).
constexpr qint64 maximumKdeglobalsSize = 1024 * 1024;

// The portal's Read wraps the value in one more variant than ReadOne does.
QVariant unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<bool> booleanOf(const QVariant& value) {
    const QVariant inner = unwrapped(value);
    if (inner.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return inner.toBool();
}

// Runs on a thread of its own: QProcess's waits block, and the settings tool may hang on a
// settings daemon that does not answer.
std::optional<bool> runGsettings(const QString& program, const QString& nameSpace,
                                 const QString& key) {
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("get"), nameSpace, key});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(gsettingsTimeoutMs))
        return std::nullopt;
    if (!process.waitForFinished(gsettingsTimeoutMs)) {
        process.kill();
        process.waitForFinished(gsettingsTimeoutMs);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return ReduceMotionReader::parseGsettingsBoolean(process.readAllStandardOutput());
}

} // namespace

ReduceMotionReader::ReduceMotionReader(QObject* parent) : ReduceMotionReader(Sources{}, parent) {}

ReduceMotionReader::ReduceMotionReader(Sources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)) {
    connect(&m_kdeWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
        readKdeglobals();
        watchKdeglobals();
        update();
    });
    connect(&m_kdeWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        readKdeglobals();
        watchKdeglobals();
        update();
    });
    readKdeglobals();
    watchKdeglobals();

    if (m_sources.bus.isConnected()) {
        // Subscribed before asking, so that a change between the answer and the subscription
        // cannot be missed.
        m_sources.bus.connect(portalService, portalPath, portalInterface,
                              QStringLiteral("SettingChanged"), this,
                              SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
        askPortal(QStringLiteral("ReadOne"));
    } else {
        portalFailed();
    }
    update();
}

ReduceMotionReader::~ReduceMotionReader() = default;

QString ReduceMotionReader::defaultKdeglobalsPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/kdeglobals");
}

std::optional<double> ReduceMotionReader::animationDurationFactor(const QByteArray& text) {
    // KDE's configuration files: [Group] headers and key=value lines; a key may carry
    // options in brackets (AnimationDurationFactor[$i]) and a group may be repeated.
    bool inKde = false;
    std::optional<double> factor;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inKde = line == "[KDE]";
            continue;
        }
        if (!inKde)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        QByteArray key = line.left(equals).trimmed();
        if (const qsizetype bracket = key.indexOf('['); bracket >= 0)
            key.truncate(bracket);
        if (key != "AnimationDurationFactor")
            continue;
        bool ok = false;
        const double value = line.mid(equals + 1).trimmed().toDouble(&ok);
        if (ok)
            factor = value;
    }
    return factor;
}

std::optional<bool> ReduceMotionReader::parseGsettingsBoolean(const QByteArray& output) {
    const QByteArray value = output.trimmed();
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    return std::nullopt;
}

void ReduceMotionReader::askPortal(const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, method);
    call << settingNamespace << settingKey;
    auto* watcher =
        new QDBusPendingCallWatcher(m_sources.bus.asyncCall(call, portalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                if (reply.isError()) {
                    // Portals before version 2 only have Read.
                    if (method == u"ReadOne" && reply.error().type() == QDBusError::UnknownMethod) {
                        askPortal(QStringLiteral("Read"));
                        return;
                    }
                    qCDebug(lcReduceMotion)
                        << "the settings portal does not answer:" << reply.error().message();
                    portalFailed();
                    return;
                }
                if (m_portalAnimationsEnabled) // a SettingChanged came first and is newer
                    return;
                const std::optional<bool> enabled =
                    booleanOf(QVariant::fromValue(reply.argumentAt<0>()));
                if (!enabled) {
                    portalFailed();
                    return;
                }
                m_portalAnimationsEnabled = enabled;
                update();
            });
}

void ReduceMotionReader::portalFailed() {
    if (m_portalFailed)
        return;
    m_portalFailed = true;
    readGsettings();
}

void ReduceMotionReader::onPortalSettingChanged(const QString& nameSpace, const QString& key,
                                                const QDBusVariant& value) {
    if (nameSpace != settingNamespace || key != settingKey)
        return;
    const std::optional<bool> enabled = booleanOf(value.variant());
    if (!enabled)
        return;
    m_portalAnimationsEnabled = enabled;
    update();
}

void ReduceMotionReader::readGsettings() {
    auto result = std::make_shared<std::optional<bool>>();
    QThread* thread = QThread::create([result, program = m_sources.gsettingsProgram] {
        *result = runGsettings(program, settingNamespace, settingKey);
    });
    // Delivered on this object's thread once the worker is done; dropped if the reader went
    // away meanwhile (the thread then cleans up after itself).
    connect(thread, &QThread::finished, this, [this, result] {
        m_gsettingsAnimationsEnabled = *result;
        m_gsettingsDone = true;
        update();
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void ReduceMotionReader::readKdeglobals() {
    // Read on the main thread at start and at every change: a pipe there must not stall the
    // start, nor a link to /dev/zero read without end.
    const FileRead read = readRegularFile(m_sources.kdeglobalsPath, maximumKdeglobalsSize);
    std::optional<double> factor;
    if (read.ok())
        factor = animationDurationFactor(read.bytes);
    else if (read.status == FileRead::Status::notRegular ||
             read.status == FileRead::Status::tooLarge)
        qCWarning(lcReduceMotion).noquote()
            << m_sources.kdeglobalsPath << "is not a regular file of at most"
            << maximumKdeglobalsSize << "bytes; ignoring it";
    m_kdeAnimationsOff = factor && *factor == 0;
}

void ReduceMotionReader::watchKdeglobals() {
    // KDE replaces the file rather than writing into it, which ends a watch on the file: the
    // folder is watched too, for the file coming back or appearing for the first time.
    const QString path = m_sources.kdeglobalsPath;
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo::exists(folder) && !m_kdeWatcher.directories().contains(folder))
        m_kdeWatcher.addPath(folder);
    if (QFileInfo::exists(path) && !m_kdeWatcher.files().contains(path))
        m_kdeWatcher.addPath(path);
}

void ReduceMotionReader::update() {
    const std::optional<bool> gnomeEnabled =
        m_portalAnimationsEnabled ? m_portalAnimationsEnabled : m_gsettingsAnimationsEnabled;
    const bool reduce = m_kdeAnimationsOff || (gnomeEnabled && !*gnomeEnabled);
    const bool settledNow =
        m_portalAnimationsEnabled.has_value() || (m_portalFailed && m_gsettingsDone);
    if (reduce != m_reduceMotion) {
        m_reduceMotion = reduce;
        Q_EMIT reduceMotionChanged();
    }
    if (settledNow && !m_settled) {
        m_settled = true;
        Q_EMIT settled();
    }
}

} // namespace orivox::platform

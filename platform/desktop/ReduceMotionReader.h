#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <optional>

namespace orivox::platform {

// Whether the user asked the desktop for less motion. Three sources count:
//   - the XDG settings portal's "org.gnome.desktop.interface" "enable-animations" (read once,
//     then followed through its SettingChanged signal);
//   - where the portal does not answer, `gsettings get org.gnome.desktop.interface
//     enable-animations` (read once, on a thread of its own so the caller never waits);
//   - KDE's `AnimationDurationFactor=0` in the [KDE] group of `kdeglobals` in the user's
//     configuration folder, followed as the file changes.
// Animations off in GNOME's setting, or a zero factor in KDE's, turns reduce motion on. Every
// read is asynchronous: until the answers arrive reduceMotion() says what is known so far
// (false at first unless kdeglobals says otherwise), and settled() tells when they are in.
// A source that is missing or answers nonsense counts as "animations on". Main thread only.
class ReduceMotionReader : public QObject {
    Q_OBJECT

public:
    // Where the reader looks; the defaults are the user's session. Tests point them at fakes.
    struct Sources {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QString kdeglobalsPath = defaultKdeglobalsPath();
        // Looked up on PATH when it has no slash.
        QString gsettingsProgram = QStringLiteral("gsettings");
    };

    explicit ReduceMotionReader(QObject* parent = nullptr);
    explicit ReduceMotionReader(Sources sources, QObject* parent = nullptr);
    ~ReduceMotionReader() override;

    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    // True once the portal has answered, or has failed and gsettings has answered or failed.
    [[nodiscard]] bool isSettled() const { return m_settled; }

    // $XDG_CONFIG_HOME/kdeglobals, or ~/.config/kdeglobals.
    [[nodiscard]] static QString defaultKdeglobalsPath();
    // The value of AnimationDurationFactor in the [KDE] group of a kdeglobals text, if it has
    // one that is a number.
    [[nodiscard]] static std::optional<double> animationDurationFactor(const QByteArray& text);
    // What `gsettings get` printed for a Boolean key: "true" or "false" and a line break.
    [[nodiscard]] static std::optional<bool> parseGsettingsBoolean(const QByteArray& output);

    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString settingNamespace = QStringLiteral("org.gnome.desktop.interface");
    static inline const QString settingKey = QStringLiteral("enable-animations");

Q_SIGNALS:
    void reduceMotionChanged();
    void settled();

private Q_SLOTS:
    void onPortalSettingChanged(const QString& nameSpace, const QString& key,
                                const QDBusVariant& value);

private:
    void askPortal(const QString& method);
    void portalFailed();
    void readGsettings();
    void readKdeglobals();
    void watchKdeglobals();
    void update();

    Sources m_sources;
    QFileSystemWatcher m_kdeWatcher;

    // What each source said; none = no answer (yet, or ever).
    std::optional<bool> m_portalAnimationsEnabled;
    bool m_portalFailed = false;
    std::optional<bool> m_gsettingsAnimationsEnabled;
    bool m_gsettingsDone = false;
    bool m_kdeAnimationsOff = false;

    bool m_reduceMotion = false;
    bool m_settled = false;
};

} // namespace orivox::platform

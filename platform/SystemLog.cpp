/*
 * Writes log lines to the systemd journal or, when that is not to be used, to standard error.
 * useJournal() makes the choice, once for makeSystemLog() and again for routeLoggingCategories(),
 * so the log object and Qt's messages go the same way only while its answer stays the same. The Qt
 * handler takes the "orivox." categories and passes the others to the handler it displaced.
 */
#include "SystemLog.h"

#include "AppIdentity.h"

#include <systemd/sd-journal.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace orivox::platform {

namespace {

class JournalLog final : public SystemLog {
public:
    void info(const QString& category, const QString& message, const QString& field,
              qint64 value) override {
        const QByteArray subsystem = applicationIdentifier.toUtf8();
        const QByteArray cat = category.toUtf8();
        const QByteArray text = message.toUtf8();
        if (field.isEmpty()) {
            sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=6", "SUBSYSTEM=%s",
                            subsystem.constData(), "CATEGORY=%s", cat.constData(), nullptr);
        } else {
            // The journal wants field names in upper case, so "frames" with the value 480 is
            // stored as FRAMES=480.
            const QByteArray name = field.toUpper().toUtf8();
            sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=6", "SUBSYSTEM=%s",
                            subsystem.constData(), "CATEGORY=%s", cat.constData(), "%s=%lld",
                            name.constData(), static_cast<long long>(value), nullptr);
        }
    }
};

class StderrLog final : public SystemLog {
public:
    void info(const QString& category, const QString& message, const QString&, qint64) override {
        std::fprintf(stderr, "%s [%s] %s\n", qPrintable(applicationIdentifier),
                     qPrintable(category), qPrintable(message));
        std::fflush(stderr);
    }
};

bool journalReachable() {
    struct stat st {};
    return ::stat("/run/systemd/journal/socket", &st) == 0 && S_ISSOCK(st.st_mode);
}

bool useJournal() {
    // The variable only has to be set to force standard error; an empty value counts too.
    return !qEnvironmentVariableIsSet("ORIVOX_LOG_STDERR") && journalReachable();
}

// The handler that journalHandler() displaced; stays null when standard error is in use.
QtMessageHandler g_qtHandler = nullptr;

// Syslog levels, where a lower number is more severe. Qt's enum values do not follow severity, so
// they are mapped one by one.
int journalPriority(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return 7;
    case QtInfoMsg: return 6;
    case QtWarningMsg: return 4;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 2;
    }
    return 6;
}

void journalHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const char* category = context.category ? context.category : "";
    // The seven characters include the dot: "orivox.platform.audio" matches, "orivoxtest" does
    // not.
    if (std::strncmp(category, "orivox.", 7) != 0) {
        if (g_qtHandler) {
            g_qtHandler(type, context, message);
        }
        return;
    }
    const QByteArray subsystem = applicationIdentifier.toUtf8();
    const QByteArray text = message.toUtf8();
    sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%d", journalPriority(type),
                    "SUBSYSTEM=%s", subsystem.constData(), "CATEGORY=%s", category, nullptr);
}

} // namespace

std::unique_ptr<SystemLog> makeSystemLog() {
    if (!useJournal()) {
        return std::make_unique<StderrLog>();
    }
    return std::make_unique<JournalLog>();
}

void routeLoggingCategories() {
    if (useJournal()) {
        g_qtHandler = qInstallMessageHandler(journalHandler);
    }
}

} // namespace orivox::platform

#include "SystemLog.h"

#include "AppIdentity.h"

#include <systemd/sd-journal.h>

#include <cstdio>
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

} // namespace

std::unique_ptr<SystemLog> makeSystemLog() {
    if (qEnvironmentVariableIsSet("ORIVOX_LOG_STDERR") || !journalReachable()) {
        return std::make_unique<StderrLog>();
    }
    return std::make_unique<JournalLog>();
}

} // namespace orivox::platform

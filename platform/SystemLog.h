#pragma once

#include <QString>
#include <memory>

namespace orivox::platform {

// The system log. Lines carry the application identifier as their subsystem and a
// category; they are informational and shown without redaction.
class SystemLog {
public:
    virtual ~SystemLog() = default;

    // Writes one informational line. `field`/`value`, when given, are also stored as a
    // structured field (the journal's FIELD=value) so tools can read the number directly.
    virtual void info(const QString& category, const QString& message, const QString& field = {},
                      qint64 value = 0) = 0;
};

// The systemd journal when it is reachable, standard error otherwise.
[[nodiscard]] std::unique_ptr<SystemLog> makeSystemLog();

// Sends the messages of Orivox's own logging categories ("orivox.*") where makeSystemLog()
// writes: to the journal, with their level as the priority and the category as CATEGORY;
// on standard error they stay as Qt writes them. Qt's own categories are left alone.
// Call once, before anything logs.
void routeLoggingCategories();

} // namespace orivox::platform

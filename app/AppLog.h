#pragma once

#include <QLoggingCategory>

namespace orivox {

// "orivox.app.process": start-up, the single-instance guard and the signals that end the process.
// Warnings are on by default, the rest is debug output for bug reports
// (QT_LOGGING_RULES="orivox.*.debug=true"). It never logs the key or a transcript.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

} // namespace orivox

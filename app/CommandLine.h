#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace orivox {

// What one start of Orivox was asked to do.
struct LaunchOptions {
    // Start without opening the main window (at login): it still opens while the setup is
    // not completed, since nothing else would tell a new user where to begin.
    bool background = false;
};

// Orivox's command line, read before anything else starts (no QApplication yet, so --help
// and --version work without a display and beside a running instance).
//
// Every option is one entry of the table in CommandLine.cpp: its names, its description
// for --help and the handler that applies it to LaunchOptions (or answers at once and
// exits). Qt's own options (-platform, -display, -session, …) are accepted and left in
// argv for QApplication.
class CommandLine {
public:
    struct Result {
        // Set when the command line is answered without starting Orivox.
        std::optional<int> exitStatus;
        QString output; // for stdout (--help, --version)
        QString error;  // one line for stderr
        LaunchOptions options;
        // Set for an option that only tells the running Orivox something (a word of the
        // instance socket's protocol); this process then never becomes an instance.
        QByteArray instanceCommand;
        // The -platform / -display values given, empty when none.
        QString platform;
        QString display;
    };

    // `arguments` as main() got them, the program first.
    [[nodiscard]] static Result parse(const QStringList& arguments);

    // Why Orivox cannot open a display for `platform` (the -platform value, else
    // QT_QPA_PLATFORM, else X11), in one sentence; none when it can, or when the platform
    // is one Orivox does not check (offscreen, vnc…). Checked before QApplication, which
    // would abort instead.
    [[nodiscard]] static std::optional<QString> displayProblem(const QString& platform,
                                                               const QString& display);

    // Prints what `result` has to say; returns its exit status.
    static int finish(const Result& result);
};

} // namespace orivox

/*
 * Turns the arguments into a Result without needing an application object, and finds out by a
 * trial xcb connection whether a display can be opened. One table of entries drives the parsing:
 * parse() registers its options with Qt's parser, runs the handlers of those that were given and,
 * for --help, builds the text from the same rows. Nothing is printed on the way; answers and
 * errors stay in the Result until finish() writes them and yields the exit status.
 */
#include "CommandLine.h"

#include "InstanceCommands.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace orivox {

namespace {

using Handler = std::function<void(const QCommandLineParser&, CommandLine::Result&)>;

struct Entry {
    QCommandLineOption option;
    Handler apply; // none: Qt's option, read by QApplication from argv
};

QCommandLineOption hidden(QCommandLineOption option) {
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// An empty valueName makes a switch; any other makes the parser consume a value. Were "display" a
// switch, the ":1" of "-display :1" would count as a positional argument and parse() would refuse
// the command line.
QCommandLineOption qtOption(const QString& name, const QString& valueName = {}) {
    return hidden(QCommandLineOption(name, QString(), valueName));
}

// The options, in the order --help lists them. To add one: an entry here, and what it
// does in its handler (a field of LaunchOptions the launch reads, or a message for the
// running instance).
std::vector<Entry> options() {
    std::vector<Entry> table;
    // The handler sets a status but no output, which parse() takes as the request for the help
    // text: that text needs the whole table, and a handler does not get it.
    table.push_back({QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit.")),
                     [](const QCommandLineParser&, CommandLine::Result& r) { r.exitStatus = 0; }});
    table.push_back({QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("Show the version and exit.")),
                     [](const QCommandLineParser&, CommandLine::Result& r) {
                         r.output =
                             QStringLiteral("orivox %1\n").arg(QStringLiteral(ORIVOX_VERSION));
                         r.exitStatus = 0;
                     }});
    table.push_back(
        {QCommandLineOption(QStringLiteral("background"),
                            QStringLiteral("Start without opening the main window (as at login); "
                                           "it opens anyway until the setup is completed. "
                                           "Does nothing when Orivox already runs.")),
         [](const QCommandLineParser&, CommandLine::Result& r) { r.options.background = true; }});
    // The commands for the running Orivox (InstanceCommands.cpp).
    for (const InstanceCommand& command : instanceCommands()) {
        const QByteArray word(command.name);
        table.push_back({QCommandLineOption(QString::fromLatin1(word),
                                            QString::fromUtf8(command.description) +
                                                QStringLiteral(" Orivox must be running.")),
                         [word](const QCommandLineParser&, CommandLine::Result& r) {
                             // Each command's handler overwrites the same field, so of several
                             // given together the one furthest down the table wins: --cancel
                             // --toggle leaves "cancel", whatever their order in the arguments.
                             r.instanceCommand = word;
                         }});
    }
    // Qt's own, which QApplication takes from argv.
    for (const char* name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "qwindowgeometry",
          "qwindowtitle", "qwindowicon", "session", "style", "stylesheet", "name"}) {
        // A null handler lets parse() accept the option and move on; without the row Qt's parser
        // would report it as unknown, which ends in status 2.
        table.push_back({qtOption(QLatin1String(name), QStringLiteral("value")), nullptr});
    }
    for (const char* name : {"reverse", "nograb", "dograb", "sync"}) {
        table.push_back({qtOption(QLatin1String(name)), nullptr});
    }
    return table;
}

// Takes two passes, because the width of the name column is known only once the visible options
// have all been collected.
QString helpText(const std::vector<Entry>& table) {
    QString text = QStringLiteral("Usage: orivox [options]\n"
                                  "Push-to-talk dictation: press the shortcut, speak, and the "
                                  "text is typed\n"
                                  "where the cursor is.\n\nOptions:\n");
    QStringList names;
    QStringList descriptions;
    qsizetype width = 0;
    for (const Entry& entry : table) {
        if (entry.option.flags().testFlag(QCommandLineOption::HiddenFromHelp)) {
            continue;
        }
        QStringList forms;
        for (const QString& name : entry.option.names()) {
            forms << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        }
        QString shown = forms.join(QStringLiteral(", "));
        if (!entry.option.valueName().isEmpty()) {
            shown += QStringLiteral(" <%1>").arg(entry.option.valueName());
        }
        width = std::max(width, shown.size());
        names << shown;
        descriptions << entry.option.description();
    }
    // Descriptions wrapped beside their names, within 80 columns.
    const qsizetype indent = 2 + width + 2;
    // The longest name, "-v, --version", has 13 characters, so descriptions start after 2 + 13 + 2
    // = 17 columns and have 62 left.
    constexpr qsizetype columns = 79;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QString line =
            QStringLiteral("  ") + names.at(i).leftJustified(width) + QStringLiteral("  ");
        qsizetype used = indent;
        const QStringList words = descriptions.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype w = 0; w < words.size(); ++w) {
            // The 1 is the space before the word: with 70 columns used, a word of 8 ends exactly
            // at 79 and stays, one of 9 moves to the next line. Words are not split, so one wider
            // than the column runs over.
            if (w > 0 && used + 1 + words.at(w).size() > columns) {
                text += line + QLatin1Char('\n');
                line = QString(indent, QLatin1Char(' '));
                used = indent;
            } else if (w > 0) {
                line += QLatin1Char(' ');
                ++used;
            }
            line += words.at(w);
            used += words.at(w).size();
        }
        text += line + QLatin1Char('\n');
    }
    text += QStringLiteral("\nSettings: $XDG_CONFIG_HOME/orivox/defaults.json. See orivox(1).\n");
    return text;
}

} // namespace

CommandLine::Result CommandLine::parse(const QStringList& arguments) {
    const std::vector<Entry> table = options();
    QCommandLineParser parser;
    // -platform is one option, as Qt spells its own, not -p -l -a …
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Entry& entry : table) {
        parser.addOption(entry.option);
    }
    Result result;
    // Unlike process(), parse() returns on an error instead of exiting, and needs no application
    // object. The platform and display fields stay empty on this path.
    if (!parser.parse(arguments)) {
        result.error = QStringLiteral("orivox: %1 Try 'orivox --help'.").arg(parser.errorText());
        result.exitStatus = 2;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("orivox: unexpected argument '%1'. Try 'orivox --help'.")
                           .arg(parser.positionalArguments().constFirst());
        result.exitStatus = 2;
        return result;
    }
    for (const Entry& entry : table) {
        if (entry.apply && parser.isSet(entry.option)) {
            entry.apply(parser, result);
            // The first answer ends the loop, so rows nearer the top take precedence: --version
            // --help prints the help.
            if (result.exitStatus) {
                break;
            }
        }
    }
    if (result.exitStatus && result.output.isEmpty() && result.error.isEmpty()) {
        result.output = helpText(table);
    }
    result.platform = parser.value(QStringLiteral("platform"));
    result.display = parser.value(QStringLiteral("display"));
    return result;
}

std::optional<QString> CommandLine::displayProblem(const QString& platform,
                                                   const QString& display) {
    QString chosen = platform;
    if (chosen.isEmpty()) {
        chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    }
    // "xcb:option=…" carries options after the name; a list ("wayland;xcb") is tried in
    // order, and only X11 is checked here.
    chosen = chosen.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
    // "wayland;xcb" has become "wayland" by now and returns unchecked; an empty value counts as
    // X11 and goes on.
    if (!chosen.isEmpty() && chosen != u"xcb") {
        return std::nullopt;
    }
    const QString name = display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display;
    if (name.isEmpty()) {
        return QStringLiteral("orivox: there is no display to open (DISPLAY is not set); Orivox "
                              "runs in an X11 session, or under XWayland on Wayland.");
    }
    // A server that refuses the client sends its reason, which libxcb writes straight to
    // stderr; it is caught here to go into the one sentence instead.
    int caught[2] = {-1, -1};
    const int savedStderr = ::dup(STDERR_FILENO);
    // Each step needs the one before, and if one fails the connection is still tried, just without
    // catching the reason. The pipe is non-blocking so that neither a write to a full pipe nor a
    // read from an empty one can hang the launch.
    const bool catching = savedStderr >= 0 && ::pipe2(caught, O_CLOEXEC | O_NONBLOCK) == 0 &&
                          ::dup2(caught[1], STDERR_FILENO) >= 0;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(name.toLocal8Bit().constData(), &screen);
    // xcb_connect returns a connection object even on failure, so the error has to be asked for,
    // and before the disconnect frees the object.
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    QByteArray reason;
    if (catching) {
        ::dup2(savedStderr, STDERR_FILENO);
    }
    if (caught[1] >= 0) {
        ::close(caught[1]);
    }
    // One read suffices for a short reason; anything past 512 bytes is dropped. simplified() folds
    // line breaks into spaces, which keeps the message on one line.
    if (catching) {
        char buffer[512];
        const ssize_t got = ::read(caught[0], buffer, sizeof buffer);
        if (got > 0) {
            reason = QByteArray(buffer, got).simplified();
        }
    }
    if (caught[0] >= 0) {
        ::close(caught[0]);
    }
    if (savedStderr >= 0) {
        ::close(savedStderr);
    }
    if (error == 0) {
        return std::nullopt;
    }
    if (!reason.isEmpty()) {
        // The sentence brings its own full stop, so "denied." is shown as "(denied)." rather than
        // "(denied.).".
        while (reason.endsWith('.')) {
            reason.chop(1);
        }
        return QStringLiteral("orivox: the display \"%1\" refused the connection (%2).")
            .arg(name, QString::fromLocal8Bit(reason));
    }
    return QStringLiteral("orivox: cannot open the display \"%1\": no X server answers there, or "
                          "it refuses this user.")
        .arg(name);
}

// The output carries its own line break, while the error gets one here. A Result without an exit
// status yields 0.
int CommandLine::finish(const Result& result) {
    if (!result.output.isEmpty()) {
        const QByteArray out = result.output.toLocal8Bit();
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    if (!result.error.isEmpty()) {
        const QByteArray err = result.error.toLocal8Bit() + '\n';
        std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    }
    return result.exitStatus.value_or(0);
}

} // namespace orivox

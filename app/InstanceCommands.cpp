#include "InstanceCommands.h"

#include "OrivoxApp.h"
#include "SingleInstance.h"

#include "core/AppState.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace orivox {

namespace {

// What a press of the shortcut does in tap-to-toggle, whatever the activation mode: a
// command has no release to wait for.
void toggle(AppState& state) {
    switch (state.phase().kind()) {
    case DictationPhase::Kind::reviewing: state.confirmIntent(); break;
    case DictationPhase::Kind::listening: state.endDictation(); break;
    case DictationPhase::Kind::processing: break;
    case DictationPhase::Kind::idle:
    case DictationPhase::Kind::success:
    case DictationPhase::Kind::failure: state.beginDictation(); break;
    }
}

void start(AppState& state) {
    const DictationPhase::Kind kind = state.phase().kind();
    if (kind == DictationPhase::Kind::idle || kind == DictationPhase::Kind::success ||
        kind == DictationPhase::Kind::failure) {
        state.beginDictation();
    }
}

// Ends what is under way the way the shortcut would: a listening dictation is transcribed
// and pasted, an intent check is confirmed.
void stop(AppState& state) {
    switch (state.phase().kind()) {
    case DictationPhase::Kind::listening: state.endDictation(); break;
    case DictationPhase::Kind::reviewing: state.confirmIntent(); break;
    default: break;
    }
}

struct InstanceCommand {
    const char* option;  // on the command line
    const char* message; // on the socket
    void (*run)(OrivoxApp& app);
};

// clang-format off
constexpr InstanceCommand commands[] = {
    {"--toggle",     "toggle",     [](OrivoxApp& app) { toggle(app.state()); }},
    {"--start",      "start",      [](OrivoxApp& app) { start(app.state()); }},
    {"--stop",       "stop",       [](OrivoxApp& app) { stop(app.state()); }},
    {"--cancel",     "cancel",     [](OrivoxApp& app) { app.state().cancelDictation(); }},
    {"--paste-last", "paste-last", [](OrivoxApp& app) { app.state().pasteLastDictation(); }},
};
// clang-format on

} // namespace

std::optional<int> runInstanceCommand(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        for (const InstanceCommand& command : commands) {
            if (std::strcmp(argv[i], command.option) != 0) {
                continue;
            }
            // This process never becomes an instance (and needs no display).
            const QCoreApplication app(argc, argv);
            const SingleInstance instance;
            if (!instance.sendCommand(command.message)) {
                std::fprintf(stderr,
                             "orivox: %s goes to the running Orivox, and none is running. "
                             "Start Orivox first.\n",
                             command.option);
                return 1;
            }
            return 0;
        }
    }
    return std::nullopt;
}

void serveInstanceCommands(SingleInstance& instance, OrivoxApp& app) {
    for (const InstanceCommand& command : commands) {
        instance.onCommand(command.message, [&app, run = command.run] { run(app); });
    }
}

} // namespace orivox

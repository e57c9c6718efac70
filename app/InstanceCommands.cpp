#include "InstanceCommands.h"

#include "OrivoxApp.h"
#include "SingleInstance.h"

#include "core/AppState.h"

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

// clang-format off
constexpr InstanceCommand commands[] = {
    {"toggle", "Start a dictation, or finish the one that is listening and paste it (as a press "
               "of the shortcut in tap-to-toggle).",
     [](OrivoxApp& app) { toggle(app.state()); }},
    {"start", "Start a dictation unless one is under way.",
     [](OrivoxApp& app) { start(app.state()); }},
    {"stop", "Finish the dictation that is listening and paste it (or confirm the intent check).",
     [](OrivoxApp& app) { stop(app.state()); }},
    {"cancel", "Cancel the dictation under way; nothing is pasted.",
     [](OrivoxApp& app) { app.state().cancelDictation(); }},
    {"paste-last", "Paste the last dictation again into the application in front.",
     [](OrivoxApp& app) { app.state().pasteLastDictation(); }},
};
// clang-format on

} // namespace

std::span<const InstanceCommand> instanceCommands() {
    return commands;
}

void serveInstanceCommands(SingleInstance& instance, OrivoxApp& app) {
    for (const InstanceCommand& command : commands) {
        instance.onCommand(command.name, [&app, run = command.run] { run(app); });
    }
}

} // namespace orivox

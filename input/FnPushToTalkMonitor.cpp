#include "FnPushToTalkMonitor.h"

#include "ShortcutRecorder.h"

#include <utility>

#include "core/AppState.h"
#include "platform/keys/KeysLog.h"

namespace orivox {

namespace {
using platform::KeyEvent;
using Modifiers = DictationShortcut::Modifiers;
namespace Mask = platform::EventMask;
} // namespace

FnPushToTalkMonitor::FnPushToTalkMonitor(AppState& state, platform::EventMonitors& monitors)
    : m_state(&state), m_monitors(monitors) {}

FnPushToTalkMonitor::~FnPushToTalkMonitor() {
    *m_alive = false;
    for (const QMetaObject::Connection& connection : m_stateConnections) {
        QObject::disconnect(connection);
    }
    if (!m_stateConnections.isEmpty()) {
        m_monitors.setGrabbedShortcut(std::nullopt);
    }
    for (auto* token : {&m_globalFlagsMonitor, &m_localFlagsMonitor, &m_globalKeyMonitor,
                        &m_localKeyMonitor, &m_globalKeyUpMonitor, &m_localKeyUpMonitor}) {
        if (*token) {
            m_monitors.removeMonitor(**token);
        }
    }
}

void FnPushToTalkMonitor::start() {
    std::weak_ptr<bool> alive = m_alive;
    // Global handlers already run on the main thread, a moment after the event.
    auto global = [this, alive](void (FnPushToTalkMonitor::*handle)(const KeyEvent&)) {
        return [this, alive, handle](const KeyEvent& event) {
            if (auto a = alive.lock(); a && *a) {
                (this->*handle)(event);
            }
        };
    };

    // Local handlers run inside event dispatch; key events whose key this monitor consumes
    // are swallowed, flag changes are always handed on.
    auto local = [this, alive](void (FnPushToTalkMonitor::*handle)(const KeyEvent&),
                               bool mayConsume) {
        return [this, alive, handle, mayConsume](const KeyEvent& event) -> std::optional<KeyEvent> {
            if (auto a = alive.lock(); !a || !*a) {
                return event;
            }
            (this->*handle)(event);
            if (mayConsume && consumes(event)) {
                return std::nullopt;
            }
            return event;
        };
    };

    m_globalFlagsMonitor =
        m_monitors.addGlobalMonitor(Mask::flagsChanged, global(&FnPushToTalkMonitor::handleFlags));
    m_localFlagsMonitor = m_monitors.addLocalMonitor(
        Mask::flagsChanged, local(&FnPushToTalkMonitor::handleFlags, false));
    m_globalKeyMonitor =
        m_monitors.addGlobalMonitor(Mask::keyDown, global(&FnPushToTalkMonitor::handleKeyDown));
    m_localKeyMonitor =
        m_monitors.addLocalMonitor(Mask::keyDown, local(&FnPushToTalkMonitor::handleKeyDown, true));
    m_globalKeyUpMonitor =
        m_monitors.addGlobalMonitor(Mask::keyUp, global(&FnPushToTalkMonitor::handleKeyUp));
    m_localKeyUpMonitor =
        m_monitors.addLocalMonitor(Mask::keyUp, local(&FnPushToTalkMonitor::handleKeyUp, true));

    if (AppState* state = m_state.data()) {
        for (auto signal : {&AppState::shortcutChanged, &AppState::isEnabledChanged,
                            &AppState::isCapturingShortcutChanged}) {
            m_stateConnections.append(
                QObject::connect(state, signal, state, [this] { updateGrab(); }));
        }
        updateGrab();
    }
}

std::optional<platform::KeyCombination>
FnPushToTalkMonitor::grabbedShortcut(const AppState& state) {
    const DictationShortcut& shortcut = state.shortcut();
    // The recorder must receive the keys it records; a disabled Orivox leaves them all to
    // the applications. Escape must reach them always (it only also cancels).
    if (!state.isEnabled() || state.isCapturingShortcut() || !shortcut.keyCode() ||
        *shortcut.keyCode() == platform::KeyCode::escape ||
        !ShortcutRecorder::refusal(shortcut).isEmpty()) {
        return std::nullopt;
    }
    return platform::KeyCombination{*shortcut.keyCode(), shortcut.modifiers().toEventFlags()};
}

void FnPushToTalkMonitor::updateGrab() {
    const AppState* state = m_state.data();
    if (!state) {
        return;
    }
    const auto combination = grabbedShortcut(*state);
    if (combination) {
        qCDebug(platform::keys::lcKeys).noquote()
            << "shortcut" << platform::keys::describe(*combination) << "is to be grabbed";
    } else {
        qCDebug(platform::keys::lcKeys).noquote()
            << "no shortcut grab:"
            << (!state->shortcut().keyCode()   ? "the shortcut has no key"
                : !state->isEnabled()          ? "dictation is off"
                : state->isCapturingShortcut() ? "a new shortcut is being recorded"
                : state->shortcut().keyCode() == platform::KeyCode::escape
                    ? "Escape is never grabbed"
                    : "the shortcut would break typing or pasting elsewhere");
    }
    m_monitors.setGrabbedShortcut(combination);
}

void FnPushToTalkMonitor::handleFlags(const KeyEvent& event) {
    AppState* state = m_state.data();
    if (!state) {
        return;
    }
    if (state->isCapturingShortcut()) {
        m_shortcutIsDown = false;
        return;
    }
    const DictationShortcut& shortcut = state->shortcut();
    if (shortcut.keyCode()) {
        return;
    }
    // Extra modifiers held at the same time do not matter.
    const bool down = Modifiers::fromEventFlags(event.modifierFlags).contains(shortcut.modifiers());
    transition(down, *state);
}

void FnPushToTalkMonitor::handleKeyDown(const KeyEvent& event) {
    AppState* state = m_state.data();
    if (!state) {
        return;
    }
    if (state->isCapturingShortcut()) {
        m_shortcutIsDown = false;
        return;
    }
    if (event.keyCode == platform::KeyCode::escape) {
        state->cancelDictation();
        return;
    }
    if (event.isRepeat) {
        return;
    }
    if (matches(event, *state)) {
        transition(true, *state);
    }
}

void FnPushToTalkMonitor::handleKeyUp(const KeyEvent& event) {
    AppState* state = m_state.data();
    if (!state) {
        return;
    }
    if (state->isCapturingShortcut()) {
        return;
    }
    const std::optional<quint16>& keyCode = state->shortcut().keyCode();
    // Modifiers are not looked at on release: letting go of ⌥ first still ends on Space.
    if (!keyCode || event.keyCode != *keyCode || !m_shortcutIsDown) {
        return;
    }
    m_shortcutIsDown = false;
    if (state->activationMode() == ActivationMode::holdToSpeak) {
        state->endDictation();
    }
}

bool FnPushToTalkMonitor::matches(const KeyEvent& event, const AppState& state) {
    const DictationShortcut& shortcut = state.shortcut();
    // A stored shortcut the recorder would refuse does nothing: Left would otherwise both
    // move the cursor and start a dictation.
    return shortcut.keyCode() && event.keyCode == *shortcut.keyCode() &&
           Modifiers::fromEventFlags(event.modifierFlags) == shortcut.modifiers() &&
           ShortcutRecorder::refusal(shortcut).isEmpty();
}

// Only the shortcut itself is swallowed, not every press of its key: with ⌥Space a plain
// Space typed into the practice area or a key field must still reach it.
bool FnPushToTalkMonitor::consumes(const KeyEvent& event) {
    const AppState* state = m_state.data();
    if (!state || state->isCapturingShortcut()) {
        m_swallowedShortcutKey = false;
        return false; // the recorder must see every key
    }
    if (event.keyCode == platform::KeyCode::escape) {
        return true;
    }
    const std::optional<quint16>& keyCode = state->shortcut().keyCode();
    if (!keyCode || event.keyCode != *keyCode) {
        return false;
    }
    if (event.type == KeyEvent::Type::keyUp) {
        return std::exchange(m_swallowedShortcutKey, false);
    }
    // A repeat keeps the first press's fate, also when a modifier was let go meanwhile.
    if (!event.isRepeat || !m_swallowedShortcutKey) {
        m_swallowedShortcutKey = matches(event, *state);
    }
    return m_swallowedShortcutKey;
}

void FnPushToTalkMonitor::transition(bool down, AppState& state) {
    if (m_shortcutIsDown == down) {
        return;
    }
    m_shortcutIsDown = down;

    if (state.activationMode() == ActivationMode::holdToSpeak) {
        down ? state.beginDictation() : state.endDictation();
        return;
    }
    if (!down) {
        return;
    }
    switch (state.phase().kind()) {
    case DictationPhase::Kind::reviewing: state.confirmIntent(); break;
    case DictationPhase::Kind::listening: state.endDictation(); break;
    case DictationPhase::Kind::processing: break;
    case DictationPhase::Kind::idle:
    case DictationPhase::Kind::success:
    case DictationPhase::Kind::failure: state.beginDictation(); break;
    }
}

} // namespace orivox

#pragma once

#include "platform/Clock.h"
#include "platform/HeapTrim.h"
#include "services/TextInsertionService.h"

#include <memory>

class QQmlApplicationEngine;

namespace orivox {

class AppState;
class ClipboardKeeper;
class DeepgramService;
class DictationHistory;
class FnKeyCheck;
class KeyRoutes;
class MainWindowController;
class MenuBarItem;
class PermissionChecks;
class SettingsWindowController;
class WindowRouter;

namespace platform {
class AudioEngine;
class DefaultsStore;
class EventMonitors;
class EventSounds;
class SystemLog;
} // namespace platform

// The composition root: builds the system's objects once — the defaults file, the keyring,
// the permissions, the key monitors, the audio engine, the speech client, the text inserter
// and the log — hands them to the one AppState, makes that AppState the QML singleton of
// Orivox.Core and creates the application's one QML engine. Every window's controller is
// given the same objects. Create it after the QApplication, on the main thread.
class OrivoxApp {
public:
    OrivoxApp();
    ~OrivoxApp();
    OrivoxApp(const OrivoxApp&) = delete;
    OrivoxApp& operator=(const OrivoxApp&) = delete;

    [[nodiscard]] AppState& state() const { return *m_state; }
    [[nodiscard]] platform::EventMonitors& monitors() const { return *m_monitors; }
    [[nodiscard]] platform::Permissions& permissions() const { return *m_insertion.permissions; }
    [[nodiscard]] PermissionChecks& permissionChecks() const { return *m_permissionChecks; }
    [[nodiscard]] WindowRouter& router() const { return *m_router; }
    [[nodiscard]] QQmlApplicationEngine& engine() const { return *m_engine; }
    [[nodiscard]] MainWindowController& mainWindow() const { return *m_mainWindow; }
    [[nodiscard]] SettingsWindowController& settingsWindow() const { return *m_settingsWindow; }
    [[nodiscard]] MenuBarItem& menuBar() const { return *m_menuBar; }

private:
    // In the order they are needed; torn down in reverse, the engine and the state first.
    std::unique_ptr<platform::DefaultsStore> m_defaults;
    platform::BootTimeClock m_clock;
    TextInsertionParts m_insertion;
    std::unique_ptr<platform::AudioEngine> m_audioEngine;
    std::unique_ptr<DeepgramService> m_deepgram;
    std::unique_ptr<TextInsertionService> m_inserter;
    std::unique_ptr<platform::SystemLog> m_latencyLog;
    std::unique_ptr<platform::EventMonitors> m_monitors;
    std::unique_ptr<DictationHistory> m_history;
    std::unique_ptr<platform::EventSounds> m_sounds;
    std::unique_ptr<ClipboardKeeper> m_clipboardKeeper;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<PermissionChecks> m_permissionChecks;
    std::unique_ptr<WindowRouter> m_router;
    std::unique_ptr<FnKeyCheck> m_fnKeyCheck;
    std::unique_ptr<KeyRoutes> m_keyRoutes;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // The main window ("main"): closed until the launch or a reopen opens it.
    std::unique_ptr<MainWindowController> m_mainWindow;
    // Built on the engine; gone before it.
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    // The tray item with its menu.
    std::unique_ptr<MenuBarItem> m_menuBar;
    // Bursts of bus traffic (a client flooding the tray) leave freed memory in the heap.
    platform::HeapTrim m_heapTrim;
};

} // namespace orivox

/*
 * Builds the application's long-lived objects and takes them down again. Services come first, then
 * the AppState that receives plain pointers to them, then the objects published through
 * setInstance, then the QML engine, and last the windows and the tray item. Ownership stays here
 * throughout, so both the order of construction and the order of the resets matter.
 */
#include "OrivoxApp.h"

#include "core/AppState.h"
#include "core/DictationHistory.h"
#include "core/qml/AppStateSingleton.h"
#include "input/ShortcutRecorder.h"
#include "menubar/MenuBarItem.h"
#include "platform/EventSounds.h"
#include "platform/HistoryFile.h"
#include "platform/JsonFileDefaultsStore.h"
#include "platform/SystemLog.h"
#include "platform/audio/AudioEngine.h"
#include "platform/keys/EventMonitors.h"
#include "platform/keys/KeysEnvironment.h"
#include "platform/sound/CanberraEventSounds.h"
#include "services/ClipboardKeeper.h"
#include "services/DeepgramService.h"
#include "windows/MainWindowController.h"
#include "windows/WindowRouter.h"
#include "windows/settings/SettingsWindowController.h"
#include "windows/shared/FnKeyCheck.h"
#include "windows/shared/KeyRoutes.h"
#include "windows/shared/PermissionChecks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// The QML modules are linked in as static plugins; without these references their types could be
// missing when the engine imports them.
Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_WindowsPlugin)

namespace orivox {

namespace {
// OrivoxMark, drawn at build time at the sizes a window manager asks for (app/CMakeLists.txt).
QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/app.orivox.Orivox-%1.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}
} // namespace

// Members are initialised in the order of their declaration, not of this list. m_defaults must
// therefore be declared before m_deepgram, and m_insertion before m_inserter and
// m_clipboardKeeper, whose initialisers dereference them.
OrivoxApp::OrivoxApp()
    : m_defaults(std::make_unique<platform::JsonFileDefaultsStore>(
          platform::JsonFileDefaultsStore::standardPath())),
      m_insertion(TextInsertionParts::makeSystem()),
      m_audioEngine(platform::makeSystemAudioEngine()),
      m_deepgram(std::make_unique<DeepgramService>(AppState::speechServiceEndpoint(*m_defaults))),
      m_inserter(std::make_unique<TextInsertionService>(
          *m_insertion.pasteboard, *m_insertion.poster, *m_insertion.permissions)),
      m_latencyLog(platform::makeSystemLog()), m_monitors(platform::makeSystemEventMonitors()),
      m_history(std::make_unique<DictationHistory>(platform::HistoryFile::standardPath())),
      m_sounds(platform::makeSystemEventSounds()),
      m_clipboardKeeper(std::make_unique<ClipboardKeeper>(*m_insertion.pasteboard)) {
    // Creating the state is what reads the settings and the key's presence at launch.
    m_state = std::make_unique<AppState>(
        AppState::Environment{m_defaults.get(), KeychainStore::system(), m_audioEngine.get(),
                              m_deepgram.get(), m_inserter.get(), m_latencyLog.get(), &m_clock,
                              m_history.get(), m_sounds.get(), m_clipboardKeeper.get()});
    AppStateSingleton::setInstance(m_state.get());
    m_permissionChecks = std::make_unique<PermissionChecks>(*m_insertion.permissions);
    PermissionChecks::setInstance(m_permissionChecks.get());
    const auto followShortcut = [this] {
        m_permissionChecks->setShortcutUsesFunctionKey(m_state->shortcut().needsFunctionKey());
    };
    // The signal reports only later changes, so the shortcut loaded at launch is passed on by hand
    // once.
    followShortcut();
    QObject::connect(m_state.get(), &AppState::shortcutChanged, m_permissionChecks.get(),
                     followShortcut);
    // The router exists before the windows it leads to; its two routes are filled in below, once
    // the controllers have been built on the engine.
    m_router = std::make_unique<WindowRouter>(nullptr);
    WindowRouter::setInstance(m_router.get());
    m_fnKeyCheck = std::make_unique<FnKeyCheck>(*m_state, platform::KeysEnvironment::fromProcess());
    FnKeyCheck::setInstance(m_fnKeyCheck.get());
    m_keyRoutes = std::make_unique<KeyRoutes>(
        m_state.get(), m_monitors.get(),
        platform::systemPasteRoute(platform::KeysEnvironment::fromProcess()));
    KeyRoutes::setInstance(m_keyRoutes.get());
    // Shortcut recorders hear the same keys as the push-to-talk monitor; a refused key
    // rings the desktop's bell.
    ShortcutRecorder::setEnvironment(m_monitors.get(), [] { QApplication::beep(); });
    // Created after the setInstance calls, so QML loaded by this engine finds the shared objects
    // already in place.
    m_engine = std::make_unique<QQmlApplicationEngine>();
    QGuiApplication::setWindowIcon(applicationIcon());
    m_mainWindow = std::make_unique<MainWindowController>(*m_engine);
    m_router->setMainWindowRoute([window = m_mainWindow.get()] { window->open(); });
    m_settingsWindow =
        std::make_unique<SettingsWindowController>(*m_engine, m_permissionChecks.get());
    m_router->setSettingsRoute([this] { m_settingsWindow->open(); });
    // For the end-to-end tests and for trying the window out: ORIVOX_OPEN_SETTINGS=1 opens
    // it once the event loop runs, as the tray's "Settings…" would.
    if (qEnvironmentVariableIntValue("ORIVOX_OPEN_SETTINGS") == 1) {
        // The zero timer waits for the event loop, by which time this constructor has finished;
        // with the router as its context, it is dropped if the router goes first.
        QTimer::singleShot(0, m_router.get(), [this] { m_router->openSettings(); });
    }
    m_menuBar = std::make_unique<MenuBarItem>(*m_state);
}

// Users go before what they use: the tray item, the windows and the engine first, while the shared
// objects still exist. After that each published pointer is cleared before its object is
// destroyed, so none is left dangling. The router is only unpublished here and is destroyed with
// the remaining members.
OrivoxApp::~OrivoxApp() {
    m_menuBar.reset();
    m_settingsWindow.reset();
    m_mainWindow.reset();
    m_engine.reset();
    FnKeyCheck::setInstance(nullptr);
    m_fnKeyCheck.reset();
    KeyRoutes::setInstance(nullptr);
    m_keyRoutes.reset();
    // Drops the recorders' pointer to the event monitors, which are destroyed after this body.
    ShortcutRecorder::setEnvironment(nullptr, {});
    WindowRouter::setInstance(nullptr);
    PermissionChecks::setInstance(nullptr);
    m_permissionChecks.reset();
    AppStateSingleton::setInstance(nullptr);
    // The state goes while the services it holds plain pointers to are still alive; as members
    // they are destroyed only after this body ends.
    m_state.reset();
}

} // namespace orivox

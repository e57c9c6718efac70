#include "OrivoxApp.h"

#include "core/AppState.h"
#include "core/qml/AppStateSingleton.h"
#include "menubar/MenuBarItem.h"
#include "platform/JsonFileDefaultsStore.h"
#include "platform/SystemLog.h"
#include "platform/audio/AudioEngine.h"
#include "platform/keys/EventMonitors.h"
#include "services/DeepgramService.h"
#include "windows/PermissionChecks.h"
#include "windows/WindowRouter.h"

#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_WindowsPlugin)

namespace orivox {

OrivoxApp::OrivoxApp()
    : m_defaults(std::make_unique<platform::JsonFileDefaultsStore>(
          platform::JsonFileDefaultsStore::standardPath())),
      m_insertion(TextInsertionParts::makeSystem()),
      m_audioEngine(platform::makeSystemAudioEngine()),
      m_deepgram(std::make_unique<DeepgramService>(AppState::speechServiceEndpoint(*m_defaults))),
      m_inserter(std::make_unique<TextInsertionService>(
          *m_insertion.pasteboard, *m_insertion.poster, *m_insertion.permissions)),
      m_latencyLog(platform::makeSystemLog()), m_monitors(platform::makeSystemEventMonitors()) {
    // Creating the state is what reads the settings and the key's presence at launch.
    m_state = std::make_unique<AppState>(
        AppState::Environment{m_defaults.get(), KeychainStore::system(), m_audioEngine.get(),
                              m_deepgram.get(), m_inserter.get(), m_latencyLog.get(), &m_clock});
    AppStateSingleton::setInstance(m_state.get());
    m_permissionChecks = std::make_unique<PermissionChecks>(*m_insertion.permissions);
    PermissionChecks::setInstance(m_permissionChecks.get());
    m_router = std::make_unique<WindowRouter>();
    WindowRouter::setInstance(m_router.get());
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_menuBar = std::make_unique<MenuBarItem>(*m_state);
}

OrivoxApp::~OrivoxApp() {
    m_menuBar.reset();
    m_engine.reset();
    WindowRouter::setInstance(nullptr);
    PermissionChecks::setInstance(nullptr);
    m_permissionChecks.reset();
    AppStateSingleton::setInstance(nullptr);
    m_state.reset();
}

} // namespace orivox

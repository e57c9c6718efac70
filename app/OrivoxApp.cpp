#include "OrivoxApp.h"

#include "core/AppState.h"

namespace orivox {

OrivoxApp::OrivoxApp() : m_state(AppState::shared()) {}

} // namespace orivox

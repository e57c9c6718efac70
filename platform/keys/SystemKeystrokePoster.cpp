#include "platform/keys/KeysEnvironment.h"
#include "platform/keys/PosterBackends.h"

#include <QFile>

#include <unistd.h>

namespace orivox::platform {

std::unique_ptr<KeystrokePoster> makeSystemKeystrokePoster() {
    return makeSystemKeystrokePoster(KeysEnvironment::fromProcess());
}

namespace {
// Where nothing can be posted: every post fails, so the caller reports it.
class NoKeystrokePoster final : public KeystrokePoster {
public:
    std::optional<WindowClass> frontWindowClass() override { return std::nullopt; }
    bool post(const Keystroke&) override { return false; }
};
} // namespace

PasteRoute systemPasteRoute(const KeysEnvironment& environment) {
    switch (environment.displayServer) {
    case DisplayServer::x11: return PasteRoute::xtest;
    case DisplayServer::wayland:
        // uinput for those who set it up (no portal session, nothing for the desktop to ask);
        // the portal for everyone else.
        if (environment.portals &&
            (environment.preferPortals ||
             ::access(QFile::encodeName(environment.uinputPath).constData(), W_OK) != 0)) {
            return PasteRoute::portal;
        }
        return PasteRoute::uinput;
    case DisplayServer::none: break;
    }
    return PasteRoute::none;
}

std::unique_ptr<KeystrokePoster> makeSystemKeystrokePoster(const KeysEnvironment& environment) {
    switch (systemPasteRoute(environment)) {
    case PasteRoute::xtest: return keys::makeXTestKeystrokePoster(environment.x11Display);
    case PasteRoute::uinput:
        return keys::makeUinputKeystrokePoster(environment.uinputPath, environment.x11Display);
    case PasteRoute::portal:
        return keys::makeRemoteDesktopKeystrokePoster(keys::remoteDesktopTokenFile());
    case PasteRoute::none: break;
    }
    return std::make_unique<NoKeystrokePoster>();
}

} // namespace orivox::platform

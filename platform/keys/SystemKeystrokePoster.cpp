#include "platform/keys/KeysEnvironment.h"
#include "platform/keys/PosterBackends.h"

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

std::unique_ptr<KeystrokePoster> makeSystemKeystrokePoster(const KeysEnvironment& environment) {
    switch (environment.displayServer) {
    case DisplayServer::x11: return keys::makeXTestKeystrokePoster(environment.x11Display);
    case DisplayServer::wayland: return keys::makeUinputKeystrokePoster(environment.uinputPath);
    case DisplayServer::none: break;
    }
    return std::make_unique<NoKeystrokePoster>();
}

} // namespace orivox::platform

#pragma once

#include "platform/keys/KeystrokePoster.h"

#include <QList>
#include <functional>

namespace orivox::test {

// Records the keystrokes it is asked to post. A test sets the front window and can make
// posting fail; `onPost` runs at the moment of posting (to look at the clipboard then).
class FakeKeystrokePoster final : public platform::KeystrokePoster {
public:
    std::optional<platform::WindowClass> frontWindowClass() override { return frontWindow; }

    bool post(const platform::Keystroke& keystroke) override {
        if (onPost) {
            onPost(keystroke);
        }
        if (failPosting) {
            return false;
        }
        posted.append(keystroke);
        return true;
    }

    std::optional<platform::WindowClass> frontWindow;
    bool failPosting = false;
    std::function<void(const platform::Keystroke&)> onPost;
    QList<platform::Keystroke> posted;
};

} // namespace orivox::test

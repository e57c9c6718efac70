#pragma once

#include "platform/KeyEvent.h"

#include <QObject>
#include <functional>
#include <optional>

class QKeyEvent;

namespace orivox::platform::keys {

// The KeyEvent a Qt key event in one of our windows stands for; none for events that
// are no key transition (auto-repeat releases, keys without a known code). `functionHeld`:
// whether Fn is down, which Qt never knows.
[[nodiscard]] std::optional<KeyEvent> translateQtKeyEvent(const QKeyEvent& event,
                                                          bool functionHeld);

// An application-wide event filter that shows key events to a handler before the window
// they are meant for, once per event (at the window, not again at each item it is passed
// to), and drops those the handler swallows.
class LocalKeyFilter final : public QObject {
public:
    // Returns true to swallow the event.
    using Handler = std::function<bool(const KeyEvent&)>;

    LocalKeyFilter(Handler handler, std::function<bool()> functionHeld);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
    std::function<bool()> m_functionHeld;
};

} // namespace orivox::platform::keys

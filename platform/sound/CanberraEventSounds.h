#pragma once

#include "platform/EventSounds.h"

#include <memory>

namespace orivox::platform {

// libcanberra, on a thread of its own: opening its context connects to the sound server,
// which may be slow or absent, and the caller is the dictation's main thread.
[[nodiscard]] std::unique_ptr<EventSounds> makeSystemEventSounds();

} // namespace orivox::platform

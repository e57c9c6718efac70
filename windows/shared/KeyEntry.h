#pragma once

#include <QString>

namespace orivox {

// Whether a typed API key can be saved, by the button or by Return, in the setup and in the
// settings window alike: it holds more than white space. QString::trimmed() takes every
// Unicode space and line break, as the save does.
[[nodiscard]] inline bool canSaveKey(const QString& typed) {
    return !typed.trimmed().isEmpty();
}

} // namespace orivox

#pragma once

#include "input/ShortcutRecorder.h"

#include <QtQml/qqml.h>

namespace orivox {

// `ShortcutRecorder` in QML: the recording logic under ShortcutRecorderControl, over the key
// monitors the composition root handed to ShortcutRecorder::setEnvironment().
struct ShortcutRecorderType {
    Q_GADGET
    QML_FOREIGN(orivox::ShortcutRecorder)
    QML_NAMED_ELEMENT(ShortcutRecorder)
};

} // namespace orivox

/*
 * Passes the platform reader's change signal on as the QML property's notify signal.
 */
#include "MotionPreference.h"

namespace orivox {

MotionPreference::MotionPreference(QObject* parent) : QObject(parent) {
    connect(&m_reader, &platform::ReduceMotionReader::reduceMotionChanged, this,
            &MotionPreference::reduceMotionChanged);
}

} // namespace orivox

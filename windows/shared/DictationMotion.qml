import QtQuick
import Orivox.Overlay
import Orivox.Windows

// The voice waveform (42 points) while listening, the processing glow (32 points) while
// `processing`. Only the one shown is visible, and the hidden glow runs nothing. Decorative.
Item {
    id: motion

    required property real calmLevel
    required property real speechPulse
    required property real motionPhase
    required property bool processing
    required property bool reduceMotion

    implicitWidth: 42
    implicitHeight: 42
    Accessible.ignored: true

    VoiceWaveform {
        objectName: "surfaceWaveform"
        anchors.centerIn: parent
        visible: !motion.processing
        size: 42
        calmLevel: motion.calmLevel
        speechPulse: motion.speechPulse
        motionPhase: motion.motionPhase
        reduceMotion: motion.reduceMotion
    }

    ProcessingGlow {
        objectName: "surfaceGlow"
        anchors.centerIn: parent
        visible: motion.processing
        size: 32
        reduceMotion: motion.reduceMotion
    }
}

pragma ComponentBehavior: Bound

import QtQuick
import Orivox.Brand
import Orivox.Overlay

// Five rounded bars whose heights follow the voice, `size` points square, over their accent
// glow. The bars move only when the inputs change (one frame of the waveform model is one
// paint of WaveformDrawing); nothing here animates by itself. The geometry is
// VoiceGeometry's. Decorative.
Item {
    id: waveform

    required property real calmLevel
    required property real speechPulse
    required property real motionPhase
    required property real size
    required property bool reduceMotion

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // The bars over their accent glow, which reaches beyond the waveform's square.
    WaveformDrawing {
        id: drawing

        objectName: "waveformBars"
        x: -reach
        y: -reach
        width: waveform.size + 2 * reach
        height: width
        size: waveform.size
        calmLevel: waveform.calmLevel
        speechPulse: waveform.speechPulse
        motionPhase: waveform.motionPhase
        reduceMotion: waveform.reduceMotion
        topColor: OrivoxPalette.orbPearl
        bottomColor: OrivoxPalette.accentBright
        glowColor: OrivoxPalette.accent
    }
}

pragma ComponentBehavior: Bound

import QtQuick
import Orivox.Brand
import Orivox.Overlay

// Five rounded bars whose heights follow the voice, `size` points square. The bars move only
// when the inputs change (one frame of the waveform model redraws all five); nothing here
// animates by itself. The geometry is VoiceGeometry's. Decorative.
Item {
    id: waveform

    required property real calmLevel
    required property real speechPulse
    required property real motionPhase
    required property real size
    required property bool reduceMotion

    readonly property real glowOpacity:
        VoiceGeometry.glowOpacity(calmLevel, speechPulse, reduceMotion)

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // The accent glow behind the bars: each bar blurred by 0.07 × size.
    BlurredCapsules {
        objectName: "waveformGlow"
        readonly property real reach: 3 * blur

        x: -reach
        y: -reach
        width: waveform.size + 2 * reach
        height: width
        visible: waveform.glowOpacity > 0
        blur: VoiceGeometry.glowRadius(waveform.size)
        color: OrivoxPalette.accent
        opacity: waveform.glowOpacity
        capsules: visible ? VoiceGeometry.barRects(waveform.calmLevel, waveform.speechPulse,
                                                   waveform.motionPhase, waveform.size,
                                                   waveform.reduceMotion, reach)
                          : []
    }

    Row {
        anchors.centerIn: parent
        // Exactly where the geometry puts the bars, not rounded to whole pixels.
        anchors.alignWhenCentered: false
        spacing: VoiceGeometry.barSpacing(waveform.size)

        Repeater {
            model: VoiceGeometry.barCount

            Rectangle {
                required property int index

                objectName: "waveformBar"
                anchors.verticalCenter: parent.verticalCenter
                anchors.alignWhenCentered: false
                width: VoiceGeometry.barWidth(waveform.size)
                height: VoiceGeometry.barHeight(index, waveform.calmLevel, waveform.speechPulse,
                                                waveform.motionPhase, waveform.size,
                                                waveform.reduceMotion)
                radius: width / 2
                antialiasing: true
                gradient: Gradient {
                    GradientStop { position: 0; color: OrivoxPalette.orbPearl }
                    GradientStop { position: 1; color: OrivoxPalette.accentBright }
                }
            }
        }
    }
}

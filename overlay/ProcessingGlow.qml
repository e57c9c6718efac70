import QtQuick
import Orivox.Brand
import Orivox.Overlay

// A gradient arc spinning around a glowing dot, `size` points square, while the transcript
// is finished. The arc turns 150° a second, redrawn at most 60 times a second, and only while
// the glow is visible: hidden, or with reduce motion, nothing runs (and with reduce motion
// the arc stands at 0°). Decorative.
Item {
    id: glow

    required property real size
    required property bool reduceMotion

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // The track: a full circle, its line centred on the circle.
    Rectangle {
        anchors.centerIn: parent
        anchors.alignWhenCentered: false
        width: glow.size + 2
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Qt.rgba(1, 1, 1, 0.14)
        antialiasing: true
    }

    GlowArc {
        id: arc

        objectName: "glowArc"
        anchors.centerIn: parent
        anchors.alignWhenCentered: false
        diameter: glow.size
        // Room for the round caps outside the circle.
        width: glow.size + 4
        height: width
        rotation: glow.reduceMotion ? 0 : spin.angle
    }

    // The core: a dot 0.2 × size across, blurred by 1.5.
    BlurredCapsules {
        objectName: "glowCore"
        readonly property real diameter: 0.2 * glow.size
        // Whole points, so that the picture sits on whole pixels: the software scene graph
        // draws it at the nearest one, half a pixel off.
        readonly property real reach: Math.ceil(diameter / 2 + 3 * blur)

        anchors.centerIn: parent
        anchors.alignWhenCentered: false
        width: 2 * reach
        height: width
        blur: 1.5
        color: Qt.rgba(OrivoxPalette.accent.r, OrivoxPalette.accent.g, OrivoxPalette.accent.b, 0.62)
        capsules: [Qt.rect(reach - diameter / 2, reach - diameter / 2, diameter, diameter)]
    }

    FrameAnimation {
        id: spin

        // The last 1/60-second slot the arc was turned in, and its angle then.
        property real lastSlot: -1
        property real angle: 0

        objectName: "glowSpin"
        running: glow.visible && !glow.reduceMotion
        onTriggered: {
            const seconds = Date.now() / 1000;
            const slot = Math.floor(seconds * 60);
            if (slot === lastSlot)
                return;
            lastSlot = slot;
            angle = VoiceGeometry.arcRotation(seconds, false);
        }
    }
}

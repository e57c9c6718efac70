import QtQuick
import QtQuick.Shapes
import Orivox.Brand

// The softly lit dark background of the main window: the palette's background with an accent
// glow from the top-left corner, stronger while `active`, and a dim violet one from the
// bottom-right. Fill the window with it (anchors.fill). It does not animate by itself.
// Decorative.
Item {
    id: backdrop

    property bool active: false
    // Follows `active`; a caller that wants the change animated puts a Behavior on it.
    property real leadingGlowOpacity: active ? 0.18 : 0.1

    function accent(opacity: real): color {
        const c = OrivoxPalette.accent;
        return Qt.rgba(c.r, c.g, c.b, opacity);
    }

    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        color: OrivoxPalette.background
    }

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillGradient: RadialGradient {
                centerX: 0
                centerY: 0
                centerRadius: 520
                focalX: 0
                focalY: 0
                focalRadius: 10
                GradientStop { position: 0; color: backdrop.accent(backdrop.leadingGlowOpacity) }
                GradientStop { position: 1; color: backdrop.accent(0) }
            }
            startX: 0; startY: 0
            PathLine { x: backdrop.width; y: 0 }
            PathLine { x: backdrop.width; y: backdrop.height }
            PathLine { x: 0; y: backdrop.height }
            PathLine { x: 0; y: 0 }
        }

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillGradient: RadialGradient {
                centerX: backdrop.width
                centerY: backdrop.height
                centerRadius: 440
                focalX: backdrop.width
                focalY: backdrop.height
                focalRadius: 20
                GradientStop { position: 0; color: Qt.rgba(0.22, 0.17, 0.26, 0.16) }
                GradientStop { position: 1; color: Qt.rgba(0.22, 0.17, 0.26, 0) }
            }
            startX: 0; startY: 0
            PathLine { x: backdrop.width; y: 0 }
            PathLine { x: backdrop.width; y: backdrop.height }
            PathLine { x: 0; y: backdrop.height }
            PathLine { x: 0; y: 0 }
        }
    }
}

import QtQuick
import Orivox.Brand
import Orivox.Overlay

// The capsule behind the overlay's row, filling the item: a dark translucent capsule (the
// palette's background at 0.72, as there is no blur of what lies behind) with a faint white
// rim and a soft shadow below. Without a compositor translucent pixels turn black, so there
// it is drawn opaque and without the shadow. Decorative.
Item {
    id: capsule

    required property bool composited

    readonly property real fillOpacity: composited ? 0.72 : 1

    Accessible.ignored: true

    // Black at 0.18, 7 points down, with a shadow radius of 18. A shadow radius spans about
    // two standard deviations of the blur, hence σ = 9; the part that falls outside the
    // item's 6-point margin is cut off with the window, so a wider blur would show the
    // window's edge as a faint box.
    BlurredCapsules {
        objectName: "capsuleShadow"
        readonly property real reach: 3 * blur

        visible: capsule.composited
        x: -reach
        y: 7 - reach
        width: capsule.width + 2 * reach
        height: capsule.height + 2 * reach
        blur: 9
        color: Qt.rgba(0, 0, 0, 0.18)
        capsules: [Qt.rect(reach, reach, capsule.width, capsule.height)]
    }

    Rectangle {
        objectName: "capsuleFill"
        anchors.fill: parent
        radius: height / 2
        color: OrivoxTheme.withOpacity(OrivoxPalette.background, capsule.fillOpacity)
        antialiasing: true
    }

    // The rim over the fill (a Rectangle's own border would replace the fill beneath it).
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.13)
        border.width: 0.5
        antialiasing: true
    }
}

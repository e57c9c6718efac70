import QtQuick
import Orivox.Brand
import Orivox.Windows

// The card behind the home screen's ready card: the palette's surface at 0.92 in a rounded
// rectangle of radius 24 with a 0.7-point border (there is no glass material to draw on
// this desktop). Put it first in the card and fill the card with it (anchors.fill).
// Decorative.
Item {
    Accessible.ignored: true

    Rectangle {
        objectName: "cardFill"
        anchors.fill: parent
        radius: 24
        color: Qt.rgba(OrivoxPalette.surface.r, OrivoxPalette.surface.g, OrivoxPalette.surface.b, 0.92)
        antialiasing: true
    }

    Rectangle {
        objectName: "cardBorder"
        anchors.fill: parent
        radius: 24
        color: "transparent"
        border.color: OrivoxPalette.border
        border.width: 0.7
        antialiasing: true
    }
}

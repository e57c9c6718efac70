import QtQuick
import QtQuick.Controls.Basic
import Orivox.Brand
import Orivox.Overlay
import Orivox.Windows

// The settings window's push button on the dark background: a raised rounded rectangle, or
// in the plain style only its text, in the secondary colour.
Button {
    id: button

    property bool plain: false

    implicitHeight: 28
    leftPadding: plain ? 6 : 14
    rightPadding: plain ? 6 : 14
    font.family: OrivoxFonts.system
    font.pixelSize: 13
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font: button.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: !button.enabled ? OverlayStyle.tertiary
             : button.plain ? (button.hovered ? OverlayStyle.primary : OverlayStyle.secondary)
             : OverlayStyle.primary
    }

    background: Rectangle {
        visible: !button.plain || button.visualFocus
        radius: 7
        color: button.plain ? "transparent"
             : button.down ? OrivoxPalette.accent
             : OverlayStyle.withOpacity(OrivoxPalette.surfaceRaised,
                                        button.enabled ? 1.0 : 0.6)
        border.color: button.visualFocus ? OrivoxPalette.accentBright
                    : OverlayStyle.withOpacity(OrivoxPalette.accentBright,
                                               button.enabled && button.hovered ? 0.5 : 0.22)
        border.width: 1
        antialiasing: true
    }
}

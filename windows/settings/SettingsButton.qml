import QtQuick
import QtQuick.Controls.Basic
import Orivox.Brand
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
    font.pointSize: OrivoxTheme.body
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font: button.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: !button.enabled ? OrivoxTheme.textTertiary
             : button.plain ? (button.hovered ? OrivoxTheme.textPrimary : OrivoxTheme.textSecondary)
             : OrivoxTheme.textPrimary
    }

    background: Rectangle {
        visible: !button.plain || button.visualFocus
        radius: OrivoxTheme.radiusS
        color: button.plain ? "transparent"
             : button.down ? OrivoxPalette.accent
             : OrivoxTheme.withOpacity(OrivoxPalette.surfaceRaised,
                                        button.enabled ? 1.0 : 0.6)
        border.color: button.visualFocus ? OrivoxPalette.accentBright
                    : OrivoxTheme.withOpacity(OrivoxPalette.accentBright,
                                               button.enabled && button.hovered ? 0.5 : 0.22)
        border.width: 1
        antialiasing: true
    }
}

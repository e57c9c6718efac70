import QtQuick
import QtQuick.Templates as T
import Orivox.Brand
import Orivox.Overlay
import Orivox.Windows

// A borderless text button with an optional leading symbol ("Clear", "Settings"). Clicking
// it leaves the keyboard focus where it was (in the practice area); Tab still reaches it.
T.AbstractButton {
    id: button

    property string symbol: ""
    property real fontPixels: 11
    property int fontWeight: Font.Medium
    property color foreground: OverlayStyle.secondary
    readonly property color shownColor: hovered && enabled ? OverlayStyle.primary : foreground

    focusPolicy: Qt.TabFocus
    leftPadding: 4
    rightPadding: 4
    hoverEnabled: true
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight, 20)
    opacity: enabled ? (down ? 0.6 : 1) : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Row {
        spacing: 5

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol !== ""
            name: button.symbol
            size: button.fontPixels + 2
            color: button.shownColor
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.family: OrivoxFonts.system
            font.pointSize: OverlayStyle.pointSize(button.fontPixels)
            font.weight: button.fontWeight
            color: button.shownColor
            Accessible.ignored: true
        }
    }

    background: Rectangle {
        radius: 6
        color: "transparent"
        border.width: button.visualFocus ? 1 : 0
        border.color: OrivoxPalette.accent
    }
}

import QtQuick
import Orivox.Brand
import Orivox.Windows

// A small keyboard-key capsule naming a shortcut ("Ctrl+Alt+Space"), read by screen readers as
// its text.
Item {
    id: cap

    required property string text

    implicitWidth: label.implicitWidth + 26
    implicitHeight: label.implicitHeight + 14
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Rectangle {
        objectName: "keyCapFill"
        anchors.fill: parent
        radius: OrivoxTheme.radiusM
        color: Qt.rgba(1, 1, 1, 0.07)
        antialiasing: true
    }

    // The stroke over the fill (a Rectangle's own border would replace the fill beneath it).
    Rectangle {
        anchors.fill: parent
        radius: OrivoxTheme.radiusM
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.09)
        border.width: 0.5
        antialiasing: true
    }

    PlainText {
        id: label

        objectName: "keyCapText"
        anchors.centerIn: parent
        text: cap.text
        font.family: OrivoxFonts.rounded
        font.pointSize: OrivoxTheme.callout
        font.weight: Font.Bold
        color: OrivoxTheme.textPrimary
        Accessible.ignored: true
    }
}

import QtQuick
import Orivox.Brand
import Orivox.Overlay

// A key cap and what the key does ("fn" "Insert"), read by screen readers as one element.
Row {
    id: hint

    required property string key
    required property string action

    spacing: OrivoxTheme.spacingM
    Accessible.role: Accessible.StaticText
    Accessible.name: OverlayTexts.shortcutHintName(key, action)

    Rectangle {
        objectName: "keyCap"
        anchors.verticalCenter: parent.verticalCenter
        width: keyText.implicitWidth + 16
        height: keyText.implicitHeight + 10
        radius: OrivoxTheme.radiusS
        color: Qt.rgba(1, 1, 1, 0.07)
        antialiasing: true

        // The rim over the fill (a Rectangle's own border would replace it).
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.color: Qt.rgba(1, 1, 1, 0.1)
            border.width: 0.5
            antialiasing: true
        }

        PlainText {
            id: keyText

            objectName: "keyCapText"
            anchors.centerIn: parent
            text: hint.key
            font.family: OrivoxFonts.rounded
            font.pointSize: OrivoxTheme.caption
            font.weight: Font.DemiBold
            color: OrivoxTheme.textPrimary
            Accessible.ignored: true
        }
    }

    PlainText {
        objectName: "hintAction"
        anchors.verticalCenter: parent.verticalCenter
        text: hint.action
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.footnote
        font.weight: Font.Medium
        color: OrivoxTheme.textSecondary
        Accessible.ignored: true
    }
}

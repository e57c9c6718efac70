import QtQuick
import Orivox.Brand
import Orivox.Windows

// One readiness tile of the home screen: a symbol, what it is about and "Ready" or "Setup".
// Read by screen readers as "Microphone, Ready".
Item {
    id: tile

    required property string symbol
    required property string title
    required property bool ready

    readonly property string statusText: HomeTexts.readiness(ready)

    implicitWidth: 240
    implicitHeight: 46
    Accessible.role: Accessible.StaticText
    Accessible.name: ready ? qsTr("%1, Ready").arg(title) : qsTr("%1, Setup").arg(title)

    Rectangle {
        objectName: "tileFill"
        anchors.fill: parent
        radius: OrivoxTheme.radiusL
        color: Qt.rgba(1, 1, 1, 0.035)
        antialiasing: true
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 11

        Item {
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter

            Symbol {
                objectName: "tileSymbol"
                anchors.centerIn: parent
                name: tile.symbol
                size: 17
                color: tile.ready ? OrivoxPalette.accent : OrivoxTheme.textSecondary
            }
        }

        PlainText {
            objectName: "tileTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: tile.title
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.bodySmall
            font.weight: Font.Medium
            color: OrivoxTheme.textPrimary
            Accessible.ignored: true
        }
    }

    PlainText {
        objectName: "tileStatus"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: tile.statusText
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.caption
        font.weight: Font.DemiBold
        color: tile.ready ? OrivoxPalette.success : OrivoxTheme.textSecondary
        Accessible.ignored: true
    }
}

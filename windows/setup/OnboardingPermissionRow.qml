import QtQuick
import Orivox.Brand
import Orivox.Windows

// One permission of the setup: its symbol in a tinted tile, its name and what it is for,
// and "Allowed" once granted or an "Allow" button (running `action`) until then.
Rectangle {
    id: row

    required property string symbol
    required property string title
    required property string detail
    required property bool granted
    // Runs when the user asks for the permission.
    signal action()

    readonly property color tint: granted ? OrivoxPalette.success : OrivoxPalette.accent

    implicitHeight: Math.max(tile.height, texts.implicitHeight) + 30
    radius: 15
    color: Qt.rgba(1, 1, 1, 0.035)
    border.color: Qt.rgba(1, 1, 1, 0.06)
    border.width: 0.5
    antialiasing: true
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Rectangle {
        id: tile

        x: 15
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        height: 38
        radius: 11
        color: OrivoxTheme.withOpacity(row.tint, 0.09)
        antialiasing: true

        Symbol {
            anchors.centerIn: parent
            name: row.symbol
            size: 19
            color: row.tint
        }
    }

    Column {
        id: texts

        x: tile.x + tile.width + 14
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, trailing.x - x - 14)
        spacing: OrivoxTheme.spacingXS

        PlainText {
            objectName: "permissionTitle"
            width: parent.width
            text: row.title
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.headline
            font.weight: Font.DemiBold
            color: OrivoxTheme.textPrimary
            elide: Text.ElideRight
        }

        PlainText {
            width: parent.width
            text: row.detail
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.caption
            color: OrivoxTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }

    Item {
        id: trailing

        anchors.right: parent.right
        anchors.rightMargin: 15
        anchors.verticalCenter: parent.verticalCenter
        width: row.granted ? allowed.implicitWidth : allow.implicitWidth
        height: row.granted ? allowed.implicitHeight : allow.implicitHeight

        Row {
            id: allowed

            objectName: "allowedLabel"
            visible: row.granted
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Allowed")

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                size: 13
                color: OrivoxPalette.success
            }

            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Allowed")
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.footnote
                font.weight: Font.DemiBold
                color: OrivoxPalette.success
                Accessible.ignored: true
            }
        }

        OrivoxButton {
            id: allow

            objectName: "allowButton"
            visible: !row.granted
            anchors.verticalCenter: parent.verticalCenter
            implicitHeight: 30
            horizontalPadding: 12
            font.pointSize: OrivoxTheme.bodySmall
            font.weight: Font.Medium
            text: qsTr("Allow")
            onClicked: row.action()
        }
    }
}

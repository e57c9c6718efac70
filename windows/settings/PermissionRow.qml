import QtQuick
import Orivox.Brand
import Orivox.Windows

// One permission: its status symbol, title and detail, and while it is missing an "Allow"
// button. Linux has no prompt to raise, so Allow (action()) also reveals `guidance`, which
// says what exactly is missing and how to provide it; it can be selected and copied.
Item {
    id: row

    required property string title
    required property string detail
    required property bool isGranted
    // What is missing and how to fix it; shown once Allow was pressed, while not granted.
    property string guidance: ""
    property bool guidanceShown: false

    signal action

    implicitHeight: line.height + (guidanceText.visible ? guidanceText.height + 8 : 0)
    Accessible.role: Accessible.Grouping
    Accessible.name: isGranted ? qsTr("%1, allowed").arg(title) : qsTr("%1, not allowed").arg(title)

    Item {
        id: line

        width: parent.width
        height: Math.max(texts.implicitHeight, allow.implicitHeight, statusSymbol.height) + 6

        Symbol {
            id: statusSymbol

            objectName: "permissionSymbol"
            anchors.verticalCenter: parent.verticalCenter
            name: row.isGranted ? "checkmark.circle.fill" : "circle.dashed"
            size: 20
            color: row.isGranted ? OrivoxPalette.success : OrivoxTheme.textSecondary
        }

        Column {
            id: texts

            anchors.left: statusSymbol.right
            anchors.leftMargin: 12
            anchors.right: allow.visible ? allow.left : parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: OrivoxTheme.spacingXXS

            PlainText {
                width: parent.width
                text: row.title
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.body
                color: OrivoxTheme.textPrimary
            }
            PlainText {
                width: parent.width
                text: row.detail
                wrapMode: Text.Wrap
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.footnote
                color: OrivoxTheme.textSecondary
            }
        }

        OrivoxButton {
            id: allow

            objectName: "allowButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Allow")
            visible: !row.isGranted
            onClicked: {
                row.guidanceShown = true;
                row.action();
            }
        }
    }

    TextEdit {
        id: guidanceText

        objectName: "permissionGuidance"
        anchors.top: line.bottom
        anchors.topMargin: 8
        x: statusSymbol.width + 12
        width: parent.width - x
        visible: row.guidanceShown && !row.isGranted && row.guidance.length > 0
        text: row.guidance
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.footnote
        color: OrivoxPalette.accentBright
        selectionColor: OrivoxPalette.accent
    }
}

import QtQuick
import Orivox.Brand
import Orivox.Windows

// The frame of a setup step: its title and subtitle centred above the step's content, the
// whole centred in the space the step has. Children are the content; they are laid out in a
// column `contentWidth` wide.
Item {
    id: page

    required property string title
    required property string subtitle
    property real contentWidth: 510
    default property alias content: body.data

    Column {
        id: stack

        anchors.centerIn: parent
        width: Math.max(0, Math.min(parent.width - 60, Math.max(headings.width, body.width)))
        spacing: OrivoxTheme.spacingSection

        Column {
            id: headings

            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(page.width - 60, 500)
            spacing: 9

            PlainText {
                objectName: "pageTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.title
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.largeTitle
                font.weight: Font.DemiBold
                color: OrivoxTheme.textPrimary
                wrapMode: Text.Wrap
            }

            PlainText {
                objectName: "pageSubtitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.subtitle
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.headline
                color: OrivoxTheme.textSecondary
                wrapMode: Text.Wrap
                // Two points between lines over the font's own line height.
                lineHeight: 1 + 2 / (14 * 1.21)
            }
        }

        Column {
            id: body

            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(page.width - 60, page.contentWidth)
            spacing: 14
        }
    }
}

import QtQuick
import Orivox.Brand
import Orivox.Windows

// A titled card framing one section of the settings window. What is declared inside it goes
// below the title, one item under the other, each as wide as the card's inside.
Item {
    id: panel

    required property string title
    default property alias content: body.data

    implicitHeight: rows.implicitHeight + 2 * 18
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        radius: OrivoxTheme.radiusXXL
        color: OrivoxTheme.withOpacity(OrivoxPalette.surface, 0.92)
        antialiasing: true
    }
    // The rim over the fill (a Rectangle's own border would replace the fill under it).
    Rectangle {
        anchors.fill: parent
        radius: OrivoxTheme.radiusXXL
        color: "transparent"
        border.color: OrivoxPalette.border
        border.width: 0.7
        antialiasing: true
    }

    Column {
        id: rows

        x: 18
        y: 18
        width: panel.width - 2 * 18
        spacing: 14

        PlainText {
            objectName: "panelTitle"
            text: panel.title
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.footnote
            font.weight: Font.DemiBold
            font.letterSpacing: 0.7
            color: OrivoxTheme.textSecondary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Column {
            id: body

            width: parent.width
            spacing: OrivoxTheme.spacingXL
        }
    }
}

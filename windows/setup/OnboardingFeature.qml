import QtQuick
import Orivox.Brand
import Orivox.Windows

// One of the welcome's three feature tiles: a symbol, a title and a short detail, centred in
// a column 112 points wide.
Column {
    id: feature

    required property string symbol
    required property string title
    required property string detail

    width: 112
    spacing: OrivoxTheme.spacingM
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("%1, %2", "a feature, then what it means").arg(title).arg(detail)

    Symbol {
        anchors.horizontalCenter: parent.horizontalCenter
        name: feature.symbol
        size: 17
        color: OrivoxPalette.accent
    }

    PlainText {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: feature.title
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.callout
        font.weight: Font.DemiBold
        color: OrivoxTheme.textPrimary
        Accessible.ignored: true
    }

    PlainText {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: feature.detail
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.caption
        color: OrivoxTheme.textSecondary
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}

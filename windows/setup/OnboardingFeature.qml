import QtQuick
import Orivox.Brand
import Orivox.Overlay
import Orivox.Windows

// One of the welcome's three feature tiles: a symbol, a title and a short detail, centred in
// a column 112 points wide.
Column {
    id: feature

    required property string symbol
    required property string title
    required property string detail

    width: 112
    spacing: 7
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ", " + detail

    Symbol {
        anchors.horizontalCenter: parent.horizontalCenter
        name: feature.symbol
        size: 17
        color: OrivoxPalette.accent
    }

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: feature.title
        font.family: OrivoxFonts.system
        font.pointSize: OverlayStyle.pointSize(12)
        font.weight: Font.DemiBold
        color: OverlayStyle.primary
        Accessible.ignored: true
    }

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: feature.detail
        font.family: OrivoxFonts.system
        font.pointSize: OverlayStyle.pointSize(10.5)
        color: OverlayStyle.secondary
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}

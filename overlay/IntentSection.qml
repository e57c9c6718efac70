import QtQuick
import Orivox.Brand
import Orivox.Overlay

// A captioned block of the intent check card: the caption, then the text, cut after four
// lines. Give it a width.
Column {
    id: section

    required property string label
    required property string text

    spacing: OrivoxTheme.spacingM

    SectionCaption {
        text: section.label
    }

    PlainText {
        id: sectionText

        objectName: "sectionText"
        width: section.width
        text: section.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.bodyLarge
        font.weight: Font.Medium
        color: OrivoxTheme.textPrimary
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        // Two points between lines, on top of the font's own line spacing.
        lineHeightMode: Text.FixedHeight
        lineHeight: metrics.lineSpacing + 2

        FontMetrics {
            id: metrics

            font: sectionText.font
        }
    }
}

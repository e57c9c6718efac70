import QtQuick
import Orivox.Brand
import Orivox.Overlay

// The small capitalised caption above a block of the intent check card ("REQUIREMENTS").
PlainText {
    // Read by screen readers inside the card, which holds its texts.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    font.family: OrivoxFonts.monospaced
    font.pointSize: OrivoxTheme.captionTiny
    font.weight: Font.DemiBold
    font.letterSpacing: 0.8
    color: OrivoxTheme.textSecondary
}

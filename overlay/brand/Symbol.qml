import QtQuick
import Orivox.Brand

// A symbol of the symbol table, e.g. Symbol { name: "mic.fill"; size: 14; color: OrivoxPalette.accent }.
// `size` is the side of its square, the icon font's em. Decorative: the text beside a symbol
// carries its meaning, so it is hidden from accessibility. An unknown name draws a crossed
// square and logs a warning.
SymbolGlyph {
    property real size: 14

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true
}

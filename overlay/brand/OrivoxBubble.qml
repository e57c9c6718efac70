import QtQuick
import QtQuick.Shapes
import Orivox.Brand

// The speech bubble of the mark, filling the item: a body spanning 0.08…0.92 of the width and
// 0.1…0.77 of the height with curved corners, and a tail down to 0.94 pointing down-left.
// Every point scales with the width and the height independently. Decorative.
Shape {
    id: bubble

    property color color: OrivoxPalette.orbPearl
    // Shapes are not antialiased on their own, so the bubble draws through a multisampled
    // layer. A caller that already draws it inside one (the mark) turns this off.
    property bool multisample: true

    // Points are written as fractions (a, b) of the rectangle; an a above one half is measured
    // from the right edge, as the outline is usually read.
    function pointX(a: real): real {
        return a < 0.5 ? a * width : width - (1 - a) * width
    }
    function pointY(b: real): real {
        return b * height
    }

    Accessible.ignored: true
    // Not on the software renderer, which antialiases shapes itself and draws layers at the
    // wrong size on screens of more than one pixel per point.
    layer.enabled: multisample && GraphicsInfo.api !== GraphicsInfo.Software
    layer.samples: 4
    layer.smooth: true

    ShapePath {
        fillColor: bubble.color
        strokeColor: "transparent"
        strokeWidth: 0

        startX: bubble.pointX(0.2); startY: bubble.pointY(0.1)
        // the top edge
        PathLine { x: bubble.pointX(0.8); y: bubble.pointY(0.1) }
        // top-right corner
        PathQuad { x: bubble.pointX(0.92); y: bubble.pointY(0.23); controlX: bubble.pointX(0.92); controlY: bubble.pointY(0.1) }
        // right edge
        PathLine { x: bubble.pointX(0.92); y: bubble.pointY(0.64) }
        // bottom-right corner
        PathQuad { x: bubble.pointX(0.8); y: bubble.pointY(0.77); controlX: bubble.pointX(0.92); controlY: bubble.pointY(0.77) }
        // bottom edge up to the tail
        PathLine { x: bubble.pointX(0.61); y: bubble.pointY(0.77) }
        // the tail's tip
        PathLine { x: bubble.pointX(0.4); y: bubble.pointY(0.94) }
        // back to the bottom edge
        PathLine { x: bubble.pointX(0.44); y: bubble.pointY(0.77) }
        // rest of the bottom edge
        PathLine { x: bubble.pointX(0.2); y: bubble.pointY(0.77) }
        // bottom-left corner
        PathQuad { x: bubble.pointX(0.08); y: bubble.pointY(0.64); controlX: bubble.pointX(0.08); controlY: bubble.pointY(0.77) }
        // left edge
        PathLine { x: bubble.pointX(0.08); y: bubble.pointY(0.23) }
        // top-left corner, which closes the outline where it started
        PathQuad { x: bubble.pointX(0.2); y: bubble.pointY(0.1); controlX: bubble.pointX(0.08); controlY: bubble.pointY(0.1) }
    }
}

pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Shapes
import Orivox.Brand

// The logo: a pearl speech bubble with five level bars on a dark rounded tile, `size` points
// square; every dimension is proportional to `size`, with floors that keep a 16-point mark
// legible. Decorative.
Item {
    id: mark

    property real size: 64

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // Shapes are not antialiased on their own: the mark draws through one multisampled
    // layer. The rim is stroked on the tile's edge, so half of it lies outside the tile; the
    // layer reaches that far, by whole pixels so that it maps one to one onto the screen.
    Item {
        id: canvas

        readonly property real overhang: Math.ceil(tile.rimWidth / 2)

        width: mark.size + 2 * overhang
        height: mark.size + 2 * overhang
        anchors.centerIn: parent
        // The software renderer antialiases shapes itself, and its layers are drawn at the
        // wrong size on a screen of more than one pixel per point (the mark vanished at a
        // scale of 2 and was cut at 1.5): there the mark draws without one.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4

        Item {
            id: tile

            readonly property real cornerRadius: 0.27 * mark.size
            readonly property real rimWidth: Math.max(0.012 * mark.size, 0.75)
            // One outline for the tile's fill and for its rim.
            readonly property string outline: {
                const s = mark.size;
                const r = cornerRadius;
                return `M ${r} 0 L ${s - r} 0 A ${r} ${r} 0 0 1 ${s} ${r} L ${s} ${s - r}`
                    + ` A ${r} ${r} 0 0 1 ${s - r} ${s} L ${r} ${s} A ${r} ${r} 0 0 1 0 ${s - r}`
                    + ` L 0 ${r} A ${r} ${r} 0 0 1 ${r} 0 Z`;
            }

            x: canvas.overhang
            y: canvas.overhang
            width: mark.size
            height: mark.size

            Shape {
                anchors.fill: parent

                ShapePath {
                    strokeColor: "transparent"
                    strokeWidth: 0
                    fillGradient: LinearGradient {
                        x1: 0
                        y1: 0
                        x2: mark.size
                        y2: mark.size
                        GradientStop { position: 0; color: Qt.rgba(0.12, 0.11, 0.13, 1) }
                        GradientStop { position: 1; color: Qt.rgba(0.035, 0.037, 0.043, 1) }
                    }
                    PathSvg { path: tile.outline }
                }
            }

            OrivoxBubble {
                anchors.fill: parent
                anchors.margins: 0.17 * mark.size
                color: OrivoxPalette.orbPearl
                multisample: false
            }

            // The level glyph: five capsules, the middle one in the accent colour.
            Row {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -0.018 * mark.size
                // Exactly where the geometry puts the bars, not rounded to whole pixels: at small
                // sizes the raise and the centring are fractions of a pixel.
                anchors.alignWhenCentered: false
                spacing: 0.045 * mark.size

                Repeater {
                    model: [0.16, 0.27, 0.38, 0.27, 0.16]

                    // On the software renderer each bar is a Shape: that renderer paints a
                    // rounded Rectangle this narrow far too wide above one pixel per point,
                    // and the bars ran together into one block. With OpenGL the Rectangle's
                    // own antialiasing keeps the edges sharper than the layer gives a Shape.
                    Item {
                        id: bar

                        required property real modelData
                        required property int index

                        objectName: "levelBar"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.alignWhenCentered: false
                        width: Math.max(0.052 * mark.size, 1.5)
                        height: Math.max(modelData * mark.size, 3)

                        readonly property color color: index === 2 ? OrivoxPalette.accent
                                                                   : OrivoxPalette.orbGraphite
                        readonly property bool software: GraphicsInfo.api === GraphicsInfo.Software

                        Rectangle {
                            anchors.fill: parent
                            visible: !bar.software
                            radius: width / 2
                            antialiasing: true
                            color: bar.color
                        }

                        Shape {
                            anchors.fill: parent
                            visible: bar.software

                            ShapePath {
                                fillColor: bar.color
                                strokeColor: "transparent"
                                strokeWidth: 0
                                PathSvg {
                                    path: {
                                        const w = bar.width;
                                        const h = bar.height;
                                        const r = w / 2;
                                        return `M 0 ${r} A ${r} ${r} 0 0 1 ${w} ${r} L ${w} ${h - r}`
                                            + ` A ${r} ${r} 0 0 1 0 ${h - r} Z`;
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Shape {
                anchors.fill: parent

                ShapePath {
                    fillColor: "transparent"
                    strokeColor: Qt.rgba(1, 1, 1, 0.16)
                    strokeWidth: tile.rimWidth
                    PathSvg { path: tile.outline }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Templates as T
import Orivox.Brand
import Orivox.Overlay
import Orivox.Windows

// The setup's buttons, in the three styles it uses: "prominent" (filled with the accent, the
// step's main action), "bordered" (a quiet filled button) and "plain" (text only). `large`
// is the larger control size of the navigation bar. Keyboard focus shows as an accent ring.
T.Button {
    id: button

    property string kind: "bordered"
    property bool large: false
    property color textColor: kind === "prominent" ? "white"
                              : kind === "plain" ? OverlayStyle.secondary : OverlayStyle.primary

    readonly property real textSize: large ? 13.5 : 12.5

    implicitWidth: kind === "plain" ? implicitContentWidth + 8
                                    : Math.max(implicitContentWidth + (large ? 36 : 24), large ? 96 : 0)
    implicitHeight: large ? 34 : 30
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Text {
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: OrivoxFonts.system
        font.pointSize: OverlayStyle.pointSize(button.textSize)
        font.weight: button.kind === "plain" ? Font.Normal : Font.Medium
        color: button.textColor
        opacity: button.enabled ? (button.kind === "plain" && button.hovered ? 0.8 : 1) : 0.45
    }

    background: Rectangle {
        radius: button.large ? 8 : 7
        antialiasing: true
        color: {
            if (button.kind === "plain")
                return "transparent";
            if (button.kind === "prominent") {
                if (!button.enabled)
                    return OverlayStyle.withOpacity(OrivoxPalette.accent, 0.35);
                return button.down ? Qt.darker(OrivoxPalette.accent, 1.15)
                                   : button.hovered ? Qt.lighter(OrivoxPalette.accent, 1.08)
                                                    : OrivoxPalette.accent;
            }
            return Qt.rgba(1, 1, 1, button.down ? 0.16 : button.hovered ? 0.13 : 0.1);
        }
        border.width: button.visualFocus ? 2 : 0
        border.color: OrivoxPalette.accentBright
    }
}

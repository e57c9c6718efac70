import QtQuick
import QtQuick.Templates as T
import Orivox.Brand
import Orivox.Windows

// The windows' one push button. `highlighted` fills it with the accent (a step's or a
// section's main action); `flat` leaves only its text (and `icon.name`, a symbol of the symbol
// table, before it) in `foreground`, brightening under the pointer; otherwise it is a quiet
// raised button. `large` is the setup's navigation size. The focus ring, the hover, pressed and
// disabled looks and the accessible name live here once; callers set the text, the font's size
// and weight and, where a click must leave the keyboard focus alone, `focusPolicy`.
T.Button {
    id: button

    property bool large: false
    // The flat button's text colour while the pointer is not over it.
    property color foreground: OrivoxTheme.textSecondary

    readonly property color textColor: {
        if (highlighted)
            return "white";
        if (!enabled)
            return OrivoxTheme.textTertiary;
        if (flat)
            return hovered ? OrivoxTheme.textPrimary : foreground;
        return OrivoxTheme.textPrimary;
    }

    implicitWidth: Math.max(implicitContentWidth + leftPadding + rightPadding,
                            large && !flat ? 96 : 0)
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding,
                             flat ? 20 : large ? 34 : 28)
    horizontalPadding: flat ? 4 : large ? 18 : 14
    topPadding: 0
    bottomPadding: 0
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font.family: OrivoxFonts.system
    font.pointSize: large ? OrivoxTheme.bodyLarge : OrivoxTheme.body
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Qt 6.4's controls do not act on the accessibility press action themselves.
    Accessible.onPressAction: if (enabled) button.clicked()
    // Return and Enter press a focused button as Space does.
    Keys.onReturnPressed: if (enabled) button.clicked()
    Keys.onEnterPressed: if (enabled) button.clicked()

    contentItem: Label {
        button: button
        color: button.textColor
        opacity: button.highlighted && !button.enabled ? 0.45 : button.down && button.flat ? 0.6 : 1
    }

    background: Rectangle {
        radius: button.large ? OrivoxTheme.radiusM : OrivoxTheme.radiusS
        antialiasing: true
        color: {
            if (button.flat)
                return "transparent";
            if (button.highlighted) {
                if (!button.enabled)
                    return OrivoxTheme.withOpacity(OrivoxPalette.accent, 0.35);
                return button.down ? Qt.darker(OrivoxPalette.accent, 1.15)
                                   : button.hovered ? Qt.lighter(OrivoxPalette.accent, 1.08)
                                                    : OrivoxPalette.accent;
            }
            return button.down ? OrivoxPalette.accent
                               : OrivoxTheme.withOpacity(OrivoxPalette.surfaceRaised,
                                                         button.enabled ? 1.0 : 0.6);
        }
        border.width: button.visualFocus ? 2 : button.flat || button.highlighted ? 0 : 1
        border.color: button.visualFocus ? OrivoxPalette.accentBright
                                         : OrivoxTheme.withOpacity(OrivoxPalette.accentBright,
                                                                   button.enabled && button.hovered
                                                                   ? 0.5 : 0.22)
    }

    // The text, centred, with the symbol before it. A component of its own, so that the
    // control's contentItem stays deferred.
    component Label: PlainText {
        id: label

        required property T.Button button

        readonly property real symbolSize: OrivoxTheme.pixelSize(button.font.pointSize) + 2

        text: button.text
        font: button.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        leftPadding: symbol.visible ? symbolSize + OrivoxTheme.spacingS : 0
        Accessible.ignored: true

        Symbol {
            id: symbol

            x: (label.width - label.leftPadding - label.contentWidth) / 2
            anchors.verticalCenter: parent.verticalCenter
            visible: label.button.icon.name !== ""
            name: label.button.icon.name
            size: label.symbolSize
            color: label.color
        }
    }
}

import QtQuick
import Orivox.Brand
import Orivox.Windows

// One selectable card per activation mode: its indicator and symbol, title and subtitle.
// Clicking it (or Space while it has the focus) emits action(). Grows slightly under the
// pointer, on the shared spring.
Item {
    id: card

    // An ActivationMode value of Orivox.Core.
    required property int mode
    required property bool selected
    readonly property bool isHovered: hover.hovered

    signal action

    implicitHeight: Math.max(108, column.implicitHeight + 2 * 14)
    scale: isHovered ? 1.012 : 1.0
    transformOrigin: Item.Center
    activeFocusOnTab: true

    Accessible.role: Accessible.RadioButton
    Accessible.name: SettingsTexts.modeAccessibleName(mode)
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: card.action()

    Behavior on scale {
        OrivoxSpringAnimation {
            objectName: "hoverSpring"
            response: 0.18
            dampingFraction: 1.0
        }
    }

    Keys.onSpacePressed: card.action()

    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: card.action()
    }

    Rectangle {
        objectName: "cardBackground"
        anchors.fill: parent
        radius: OrivoxTheme.radiusXL
        color: card.selected ? OrivoxPalette.surfaceRaised
                             : OrivoxTheme.withOpacity(OrivoxPalette.surface, 0.5)
        antialiasing: true
    }
    Rectangle {
        objectName: "cardBorder"
        anchors.fill: parent
        radius: OrivoxTheme.radiusXL
        color: "transparent"
        border.color: card.selected ? OrivoxTheme.withOpacity(OrivoxPalette.accent, 0.68)
                                    : OrivoxPalette.border
        border.width: card.selected ? 1.0 : 0.7
        antialiasing: true
    }
    // Keyboard focus, drawn inside the border.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 14
        color: "transparent"
        border.color: OrivoxPalette.accentBright
        border.width: 1
        visible: card.activeFocus
        antialiasing: true
    }

    Column {
        id: column

        x: 14
        y: 14
        width: card.width - 2 * 14
        spacing: 6

        Item {
            width: parent.width
            height: 18

            Symbol {
                objectName: "selectionIndicator"
                name: card.selected ? "checkmark.circle.fill" : "circle"
                size: 18
                color: card.selected ? OrivoxPalette.accentBright : OrivoxTheme.textTertiary
            }
            Symbol {
                objectName: "modeSymbol"
                anchors.right: parent.right
                name: SettingsTexts.modeSymbol(card.mode)
                size: 18
                color: OrivoxTheme.textSecondary
            }
        }

        PlainText {
            objectName: "modeTitle"
            width: parent.width
            text: SettingsTexts.modeTitle(card.mode)
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.body
            font.weight: Font.DemiBold
            color: OrivoxTheme.textPrimary
        }

        PlainText {
            objectName: "modeSubtitle"
            width: parent.width
            text: SettingsTexts.modeSubtitle(card.mode)
            wrapMode: Text.Wrap
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.footnote
            color: OrivoxTheme.textSecondary
        }
    }
}

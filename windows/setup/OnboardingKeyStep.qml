import QtQuick
import QtQuick.Templates as T
import Orivox.Brand
import Orivox.Windows

// The key step: a hidden field for the Deepgram key with its save button, and a status row
// with the outcome and the way to the provider's console. Saving itself is the owner's
// (`save` hands over the field's text); the field is emptied by clear().
OnboardingPage {
    id: step

    required property OnboardingFlow flow
    // Asks the owner to save the key typed; only ever with a key that is not blank.
    signal save(string key)

    function clear() {
        field.clear();
    }
    function focusField() {
        field.forceActiveFocus();
    }
    function saveTyped() {
        if (step.flow.canSaveKey(field.text))
            step.save(field.text);
    }

    title: step.flow.pageTitle
    subtitle: step.flow.pageSubtitle
    contentWidth: 510

    Item {
        width: parent.width
        height: 32

        SecretField {
            id: field

            objectName: "keyField"
            anchors.left: parent.left
            anchors.right: saveButton.left
            anchors.rightMargin: 10
            height: parent.height
            placeholderText: qsTr("Paste your Deepgram API key")
            focusBorderColor: OrivoxTheme.withOpacity(OrivoxPalette.accent, 0.9)
            Accessible.name: qsTr("Deepgram API key")
            onAccepted: step.saveTyped()
        }

        OrivoxButton {
            id: saveButton

            objectName: "saveKeyButton"
            anchors.right: parent.right
            height: parent.height
            highlighted: true
            horizontalPadding: 12
            font.pointSize: OrivoxTheme.bodySmall
            font.weight: Font.Medium
            text: step.flow.keyButtonTitle
            enabled: step.flow.canSaveKey(field.text)
            onClicked: step.saveTyped()
        }
    }

    Item {
        width: parent.width
        height: Math.max(status.height, consoleLink.implicitHeight)

        Row {
            id: status

            anchors.left: parent.left
            anchors.top: parent.top
            anchors.topMargin: 2
            width: Math.max(0, consoleLink.x - 16)
            spacing: 8

            Symbol {
                id: statusSymbol

                objectName: "keyStatusSymbol"
                y: Math.max(0, (keyStatus.lineHeightPixels - height) / 2)
                name: step.flow.keyStatusSymbol
                size: 13
                color: step.flow.keyStatusColor
            }

            // A refused save's words can be long: they wrap rather than being cut.
            PlainText {
                id: keyStatus

                readonly property real lineHeightPixels: fontMetrics.height

                objectName: "keyStatus"
                width: parent.width - statusSymbol.width - parent.spacing
                text: step.flow.keyStatusText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.footnote
                color: OrivoxTheme.textSecondary
                wrapMode: Text.Wrap

                FontMetrics {
                    id: fontMetrics

                    font: keyStatus.font
                }
            }
        }

        T.AbstractButton {
            id: consoleLink

            objectName: "consoleLink"
            anchors.right: parent.right
            anchors.top: parent.top
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight + 4
            focusPolicy: Qt.StrongFocus
            text: qsTr("Open Deepgram Console")
            Accessible.role: Accessible.Link
            Accessible.name: text
            // Qt 6.4's button lists Press to a screen reader but does nothing on it.
            Accessible.onPressAction: consoleLink.clicked()
            onClicked: step.flow.openDeepgramConsole()

            contentItem: PlainText {
                text: consoleLink.text
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.footnote
                font.weight: Font.Medium
                font.underline: consoleLink.hovered || consoleLink.visualFocus
                color: OrivoxPalette.accentBright
                verticalAlignment: Text.AlignVCenter
            }

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
}

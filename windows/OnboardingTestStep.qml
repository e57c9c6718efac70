import QtQuick
import Orivox.Brand
import Orivox.Overlay
import Orivox.Windows

// The first-prompt step: a practice area to dictate into with the global shortcut, and below
// it the key to press, or "Orivox is ready" once text has arrived. Where Fn cannot be read,
// one line says so and offers another shortcut right here.
SetupPage {
    id: step

    required property OnboardingFlow flow
    required property string text
    signal edited(string text)

    function focusEditor() {
        editor.forceActiveFocus();
    }

    title: step.flow.pageTitle
    subtitle: step.flow.pageSubtitle
    contentWidth: 540

    // Stand-in until the shared practice surface is merged.
    Rectangle {
        width: parent.width
        height: 120
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.035)

        TextEdit {
            id: editor

            objectName: "practiceEditor"
            anchors.fill: parent
            anchors.margins: 10
            text: step.text
            color: OverlayStyle.primary
            onTextChanged: if (text !== step.text) step.edited(text)
        }
    }

    Row {
        objectName: "practiceHint"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: step.text === ""
        spacing: 8

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: step.flow.shortcutName
            color: OverlayStyle.primary
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: step.flow.practiceHint
            font.family: OrivoxFonts.system
            font.pointSize: OverlayStyle.pointSize(12)
            font.weight: Font.Medium
            color: OverlayStyle.secondary
        }
    }

    Row {
        objectName: "readyLabel"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: step.text !== ""
        spacing: 5
        Accessible.role: Accessible.StaticText
        Accessible.name: "Orivox is ready"

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark.circle.fill"
            size: 13
            color: OrivoxPalette.success
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Orivox is ready"
            font.family: OrivoxFonts.system
            font.pointSize: OverlayStyle.pointSize(12)
            font.weight: Font.DemiBold
            color: OrivoxPalette.success
            Accessible.ignored: true
        }
    }
}

import QtQuick
import Orivox.Brand
import Orivox.Windows

// The permission step: the microphone and input access, each with its state and a way to
// get it. `guidance` is what the last "Allow" found missing and how to fix it (empty when
// there is nothing to say).
OnboardingPage {
    id: step

    required property OnboardingFlow flow
    required property bool microphoneGranted
    required property bool accessibilityGranted
    required property string note
    required property string guidance
    signal allowMicrophone()
    signal allowAccessibility()

    title: step.flow.pageTitle
    subtitle: step.flow.pageSubtitle
    contentWidth: 510

    Column {
        width: parent.width
        spacing: OrivoxTheme.spacingXL

        OnboardingPermissionRow {
            objectName: "microphoneRow"
            width: parent.width
            symbol: "mic.fill"
            title: qsTr("Microphone")
            detail: qsTr("Capture your voice during active dictation")
            granted: step.microphoneGranted
            onAction: step.allowMicrophone()
        }

        OnboardingPermissionRow {
            objectName: "accessibilityRow"
            width: parent.width
            symbol: "cursorarrow.motionlines"
            title: qsTr("Accessibility")
            detail: qsTr("Use Fn globally and paste at the cursor")
            granted: step.accessibilityGranted
            onAction: step.allowAccessibility()
        }

        PlainText {
            objectName: "permissionGuidance"
            visible: text !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: step.guidance
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.footnote
            color: OrivoxTheme.textPrimary
            wrapMode: Text.Wrap
        }

        Item {
            width: parent.width
            height: noteText.implicitHeight + 3

            PlainText {
                id: noteText

                objectName: "permissionNote"
                y: 3
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: step.note
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.caption
                color: OrivoxTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
}

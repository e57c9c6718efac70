import QtQuick
import Orivox.Brand
import Orivox.Core
import Orivox.Windows

// The first-prompt step: a practice area to dictate into with the global shortcut (the
// paste lands there as in any other application), and below it the key to press, or
// "Orivox is ready" once text has arrived. Where the shortcut needs Fn and Fn cannot be read,
// one line says so with the shortcut recorder beside it.
OnboardingPage {
    id: step

    required property OnboardingFlow flow
    required property int phaseKind
    required property real calmLevel
    required property real speechPulse
    required property real motionPhase
    required property bool reduceMotion
    // Empty when the shortcut works here.
    required property string fnHint
    // The shortcut recorder beside the Fn line: recording started or ended, and what it
    // recorded (a DictationShortcut value), for the owner to hand on to AppState.
    signal shortcutCaptureStateChange(bool capturing)
    signal shortcutCapture(var shortcut)

    readonly property alias practiceText: surface.text
    readonly property bool editorFocused: surface.editorFocused

    function focusEditor() {
        surface.focusEditor();
    }

    title: step.flow.pageTitle
    subtitle: step.flow.pageSubtitle
    contentWidth: 540

    DictationSurface {
        id: surface

        objectName: "practiceArea"
        width: parent.width
        phaseKind: step.phaseKind
        calmLevel: step.calmLevel
        speechPulse: step.speechPulse
        motionPhase: step.motionPhase
        reduceMotion: step.reduceMotion
    }

    Item {
        width: parent.width
        height: Math.max(hint.height, ready.implicitHeight)

        Row {
            id: hint

            objectName: "practiceHint"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: step.practiceText === ""
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("%1, %2", "a key, then what it does").arg(step.flow.shortcutName).arg(step.flow.practiceHint)

            KeyCap {
                anchors.verticalCenter: parent.verticalCenter
                text: step.flow.shortcutName
            }

            PlainText {
                objectName: "practiceHintText"
                anchors.verticalCenter: parent.verticalCenter
                text: step.flow.practiceHint
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.callout
                font.weight: Font.Medium
                color: OrivoxTheme.textSecondary
                Accessible.ignored: true
            }
        }

        Row {
            id: ready

            objectName: "readyLabel"
            anchors.centerIn: parent
            visible: step.practiceText !== ""
            spacing: OrivoxTheme.spacingS
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Orivox is ready")

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                size: 14
                color: OrivoxPalette.success
            }

            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Orivox is ready")
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.callout
                font.weight: Font.DemiBold
                color: OrivoxPalette.success
                Accessible.ignored: true
            }
        }
    }

    // Only where Fn cannot reach Orivox: what to do instead, and the recorder right here.
    Item {
        objectName: "fnHintRow"
        visible: step.fnHint !== ""
        width: parent.width
        height: visible ? Math.max(fnHintText.implicitHeight, recorderSlot.height) : 0

        Symbol {
            id: fnHintSymbol

            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.circle"
            size: 15
            color: OrivoxTheme.orange
        }

        PlainText {
            id: fnHintText

            objectName: "fnHint"
            anchors.left: fnHintSymbol.right
            anchors.leftMargin: 7
            anchors.right: recorderSlot.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: step.fnHint
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            elide: Text.ElideRight
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.callout
            color: OrivoxTheme.textSecondary
        }

        // Idle until clicked: it listens for keys only while it records.
        ShortcutRecorderControl {
            id: recorderSlot

            objectName: "setupShortcutRecorder"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            shortcutName: step.flow.shortcutName
            onCaptureStateChange: capturing => step.shortcutCaptureStateChange(capturing)
            onCapture: shortcut => step.shortcutCapture(shortcut)
        }
    }
}

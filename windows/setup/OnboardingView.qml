pragma ComponentBehavior: Bound

import QtQuick
import Orivox.Brand
import Orivox.Core
import Orivox.Overlay
import Orivox.Windows

// The first-run setup, shown in the main window until the user finishes it: the welcome,
// the Deepgram key, the two permissions and a first dictation into a practice area. Reads
// AppState, DictationModel and PermissionChecks; `finish()` is called once, when the user
// leaves the last step, and the owner ends the setup for good.
Item {
    id: view

    // Called when the user leaves the last step.
    signal finish()

    // The first prompt's practice text, kept while the user goes back and forth.
    readonly property string testText: testStep.practiceText
    // Which permission's "Allow" was pressed last: its guidance shows while it is missing.
    property string askedPermission: ""
    // Polls the permissions once a second while the permission step shows in a shown window.
    readonly property bool pollsPermissions: flow.showsPermissions && visible
                                             && Window.window !== null && Window.window.visible
    property bool polling: false

    function updatePolling() {
        if (pollsPermissions === polling)
            return;
        polling = pollsPermissions;
        if (polling)
            PermissionChecks.beginPolling();
        else
            PermissionChecks.endPolling();
    }
    // True from asking the keyring to store the key until it answers.
    property bool savingKey: false

    function saveKey(key) {
        if (AppState.saveDeepgramAPIKeyInBackground(key))
            savingKey = true;
    }

    Connections {
        target: AppState

        function onKeyringWriteFinished(error) {
            if (!view.savingKey)
                return;
            view.savingKey = false;
            if (flow.recordKeySave(error))
                keyStep.clear();
        }
    }

    onPollsPermissionsChanged: updatePolling()
    Component.onCompleted: {
        PermissionChecks.refresh();
        updatePolling();
        if (flow.step === 0)
            navigation.focusMainButton();
    }
    Component.onDestruction: {
        if (polling)
            PermissionChecks.endPolling();
    }

    OnboardingFlow {
        id: flow

        hasStoredKey: AppState.hasDeepgramAPIKey
        activationMode: DictationModel.activationMode
        shortcutName: DictationModel.shortcutName
        keyringProblem: AppState.keyringProblem
        onFinished: view.finish()
        onStepChanged: stage.show(step)
        onStepSettled: {
            if (step === 0)
                navigation.focusMainButton();
            else if (step === 1)
                keyStep.focusField();
            else if (step === 3)
                testStep.focusEditor();
        }
    }

    // Coming back to the window (from the system's settings, say) reads the permissions again.
    Connections {
        target: view.Window.window
        ignoreUnknownSignals: true

        function onActiveChanged() {
            if (view.Window.window && view.Window.window.active)
                PermissionChecks.refresh();
        }
    }

    OnboardingHeader {
        id: header

        objectName: "onboardingHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        flow: flow
    }

    // The steps, one shown at a time. A step that appears fades in while it moves in from the
    // trailing edge; the one it replaces fades out while moving out to the leading edge, both
    // on one spring.
    Item {
        id: stage

        property int shown: 0

        function show(step) {
            const slots = [welcomeSlot, keySlot, permissionsSlot, testSlot];
            slots[shown].leave();
            slots[step].enter();
            shown = step;
        }

        anchors.top: header.bottom
        anchors.bottom: divider.top
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true

        component StepSlot: Item {
            id: slot

            required property int index
            readonly property bool current: flow.step === index

            function enter() {
                slide.stop();
                fade.stop();
                x = stage.width;
                opacity = 0;
                slide.to = 0;
                fade.to = 1;
                slide.start();
                fade.start();
            }
            function leave() {
                slide.stop();
                fade.stop();
                slide.to = -stage.width;
                fade.to = 0;
                slide.start();
                fade.start();
            }

            width: stage.width
            height: stage.height
            x: index === 0 ? 0 : stage.width
            opacity: index === 0 ? 1 : 0
            visible: current || slide.running || fade.running
            enabled: current

            OrivoxSpringAnimation {
                id: slide

                target: slot
                property: "x"
                response: 0.32
                dampingFraction: 0.85
            }
            OrivoxSpringAnimation {
                id: fade

                target: slot
                property: "opacity"
                response: 0.32
                dampingFraction: 0.85
            }
        }

        StepSlot {
            id: welcomeSlot

            index: 0

            OnboardingWelcomeStep {
                objectName: "welcomeStep"
                anchors.fill: parent
                introduction: flow.welcomeIntroduction
            }
        }

        StepSlot {
            id: keySlot

            index: 1

            OnboardingKeyStep {
                id: keyStep

                objectName: "keyStep"
                anchors.fill: parent
                flow: flow
                onSave: key => view.saveKey(key)
            }
        }

        StepSlot {
            id: permissionsSlot

            index: 2

            OnboardingPermissionsStep {
                objectName: "permissionsStep"
                anchors.fill: parent
                flow: flow
                microphoneGranted: PermissionChecks.microphoneGranted
                accessibilityGranted: PermissionChecks.accessibilityGranted
                note: flow.accessibilityNote
                guidance: {
                    if (view.askedPermission === "microphone" && !PermissionChecks.microphoneGranted)
                        return PermissionChecks.microphoneGuidance;
                    if (view.askedPermission === "accessibility" && !PermissionChecks.accessibilityGranted)
                        return PermissionChecks.accessibilityGuidance;
                    return "";
                }
                // Linux asks nothing: "Allow" says what is missing and how to get it, opens
                // the desktop's sound settings for the microphone, and looks again.
                onAllowMicrophone: {
                    view.askedPermission = "microphone";
                    SettingsActions.requestMicrophone();
                }
                onAllowAccessibility: {
                    view.askedPermission = "accessibility";
                    SettingsActions.requestAccessibility();
                }
            }
        }

        StepSlot {
            id: testSlot

            index: 3

            OnboardingTestStep {
                id: testStep

                objectName: "testStep"
                anchors.fill: parent
                flow: flow
                phaseKind: DictationModel.phaseKind
                calmLevel: DictationModel.calmLevel
                speechPulse: DictationModel.speechPulse
                motionPhase: DictationModel.motionPhase
                reduceMotion: MotionPreference.reduceMotion
                fnHint: FnKeyCheck.hint
                onShortcutCaptureStateChange: capturing => AppState.isCapturingShortcut = capturing
                onShortcutCapture: shortcut => AppState.shortcut = shortcut
            }
        }
    }

    Rectangle {
        id: divider

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: navigation.top
        height: 1
        color: Qt.rgba(1, 1, 1, 0.08)
    }

    OnboardingNavigation {
        id: navigation

        objectName: "onboardingNavigation"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        flow: flow
    }
}

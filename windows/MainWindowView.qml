import QtQuick
import Orivox.Brand
import Orivox.Core
import Orivox.Overlay
import Orivox.Windows

// The main window's content: the first-run setup until the user finishes it, the home
// screen from then on, over the backdrop that glows while Orivox listens or finishes a
// transcript. When the setup finishes it slides away and the home screen comes in on one
// spring (0.35 s, damping 0.85). MainWindowController puts it in the window. (The loaded
// views read the singletons themselves: Qt 6.4 refuses to load a bound component from a
// view created by C++.)
Item {
    id: root

    readonly property int phaseKind: DictationModel.phaseKind
    readonly property bool completed: AppState.hasCompletedOnboarding
    // 0 while the setup shows, 1 once the home screen does.
    property real progress: completed ? 1 : 0

    implicitWidth: 700
    implicitHeight: 540

    Behavior on progress {
        OrivoxSpringAnimation {
            id: turn

            response: 0.35
            dampingFraction: 0.85
        }
    }

    // The waveform is taken once per rendered frame, only while the practice area shows it.
    FrameAnimation {
        objectName: "mainWaveformSampler"
        running: root.visible && root.phaseKind === PhaseKind.Listening
        onTriggered: DictationModel.sampleWaveform()
    }

    AuroraBackdrop {
        objectName: "backdrop"
        anchors.fill: parent
        active: HomeTexts.backdropActive(root.phaseKind)
    }

    Loader {
        id: onboardingLoader

        objectName: "onboardingLoader"
        width: parent.width
        height: parent.height
        x: -root.progress * root.width
        opacity: 1 - Math.min(1, root.progress)
        active: !root.completed || turn.running
        visible: active

        sourceComponent: onboardingComponent
    }

    Loader {
        id: homeLoader

        objectName: "homeLoader"
        width: parent.width
        height: parent.height
        x: (1 - root.progress) * root.width
        opacity: Math.min(1, root.progress)
        active: root.completed

        sourceComponent: homeComponent
    }

    Component {
        id: onboardingComponent

        OnboardingView {
            objectName: "onboarding"
            onFinish: AppState.hasCompletedOnboarding = true
        }
    }

    Component {
        id: homeComponent

        HomeView {
            objectName: "home"
            phaseKind: DictationModel.phaseKind
            idleInstruction: AppState.idleInstruction
            activationMode: DictationModel.activationMode
            failureMessage: DictationModel.failureMessage
            shortcutName: DictationModel.shortcutName
            isEnabled: AppState.isEnabled
            hasDeepgramAPIKey: AppState.hasDeepgramAPIKey
            language: AppState.language
            microphoneReady: PermissionChecks.microphoneGranted
            accessibilityReady: PermissionChecks.accessibilityGranted
            fnHint: FnKeyCheck.hint
            keyRouteNote: KeyRoutes.homeNote(KeyRoutes.shortcutNote,
                                             PermissionChecks.accessibilityGranted,
                                             PermissionChecks.accessibilityGuidance)
            calmLevel: DictationModel.calmLevel
            speechPulse: DictationModel.speechPulse
            motionPhase: DictationModel.motionPhase
            reduceMotion: MotionPreference.reduceMotion
            historyModel: DictationHistoryModel {
                history: AppState.history
            }
            keepHistory: AppState.keepHistory
            shortcutRecorder: Component {
                ShortcutRecorderControl {
                    objectName: "homeShortcutRecorder"
                    shortcutName: DictationModel.shortcutName
                    onCaptureStateChange: capturing => AppState.isCapturingShortcut = capturing
                    onCapture: shortcut => AppState.shortcut = shortcut
                }
            }
            onSettingsRequested: WindowRouter.openSettings()
            // Also when it comes into view in a window that is already active (the setup
            // has just finished).
            Component.onCompleted: {
                PermissionChecks.refresh();
                FnKeyCheck.refresh();
            }
        }
    }
}

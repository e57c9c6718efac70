pragma ComponentBehavior: Bound

import QtQuick
import Orivox.Core
import Orivox.Overlay

// The overlay window's content: what the one AppState says, through OverlayContent. The
// waveform is taken 30 times a second while the panel is visible, so nothing runs
// per microphone packet or while the overlay is hidden. OverlayWindowController sizes it,
// shows and hides it, and says whether a compositor draws translucency.
Item {
    id: panel

    property bool composited: true

    readonly property int phaseKind: DictationModel.phaseKind
    readonly property string summary: OverlayTexts.summary(AppState.interimTranscript,
                                                           phaseKind,
                                                           DictationModel.failureMessage)

    // 30 times a second: each new frame of the waveform is a frame drawn, and on the
    // software scene graph every frame costs the process about a millisecond of CPU
    // (bench_overlay), so the display's 60 would double what the overlay costs while listening.
    Timer {
        objectName: "waveformSampler"
        interval: 33
        repeat: true
        running: panel.visible
        onTriggered: DictationModel.sampleWaveform()
    }

    // The width the content asks for: the capsule's, wider for a long key hint.
    readonly property real wantedWidth: content.implicitWidth

    OverlayContent {
        id: content

        objectName: "overlayContent"
        anchors.fill: parent
        phaseKind: panel.phaseKind
        statusMessage: AppState.statusMessage
        detail: OverlayTexts.detail(panel.phaseKind, DictationModel.activationMode,
                                    DictationModel.shortcutName, panel.summary,
                                    AppState.microphoneNotice)
        calmLevel: DictationModel.calmLevel
        speechPulse: DictationModel.speechPulse
        motionPhase: DictationModel.motionPhase
        reduceMotion: MotionPreference.reduceMotion
        composited: panel.composited
        goal: DictationModel.goal
        requirements: DictationModel.requirements
        potentialGap: DictationModel.potentialGap
        shortcut: DictationModel.shortcutName
    }
}

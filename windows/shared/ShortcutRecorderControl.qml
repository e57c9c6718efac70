pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Orivox.Brand
import Orivox.Windows

// The button that shows the dictation shortcut and, once clicked, records a new one from
// the next keys: Fn alone, a key with a modifier, or a function key alone. A key that
// would break typing or pasting elsewhere (a letter or an arrow alone, Ctrl+V) rings the
// bell, the tooltip says why, and recording goes on; Escape, a click elsewhere or the focus
// leaving cancel. 122 × 32 points unless framed otherwise.
//
// The window that embeds it passes captureStateChange on to AppState.isCapturingShortcut
// and capture on to AppState.shortcut:
//     onCaptureStateChange: capturing => AppState.isCapturingShortcut = capturing
//     onCapture: shortcut => AppState.shortcut = shortcut
FocusScope {
    id: control

    // The current shortcut's display name ("Fn", "Shift+Super+K").
    required property string shortcutName

    // True when recording starts, false when it ends (captured or cancelled).
    signal captureStateChange(bool capturing)
    // The recorded shortcut, a DictationShortcut value.
    signal capture(var shortcut)

    readonly property bool isRecording: recorder.isRecording
    // Where the keyboard focus goes should the recorder vanish after a capture: the home
    // screen's Fn line, recorder and all, goes away once the new shortcut needs no Fn.
    property Item focusAfterCapture: null

    function beginRecording() {
        // The keys go to the window that has the focus; so does the rule that losing it
        // cancels.
        control.forceActiveFocus(Qt.MouseFocusReason);
        recorder.beginRecording();
    }

    implicitWidth: 122
    implicitHeight: 32
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title.text
    Accessible.description: recorder.toolTip
    Accessible.onPressAction: control.beginRecording()

    onActiveFocusChanged: {
        if (!control.activeFocus)
            recorder.cancel();
    }
    // While idle a focused button is pressed with Space or Return; while recording the
    // recorder takes every key before the window sees it.
    Keys.onSpacePressed: control.beginRecording()
    Keys.onReturnPressed: control.beginRecording()
    Component.onDestruction: {
        recorder.cancel();
        // Not left on nothing: the next control in the Tab order takes the focus.
        if (control.focusAfterCapture && control.focusAfterCapture.visible)
            control.focusAfterCapture.forceActiveFocus(Qt.TabFocusReason);
    }

    ShortcutRecorder {
        id: recorder

        onIsRecordingChanged: control.captureStateChange(recorder.isRecording)
        onCaptured: shortcut => {
            const next = control.nextItemInFocusChain(true);
            control.focusAfterCapture = control.activeFocus && next !== control ? next : null;
            forgetFocusAfterCapture.restart();
            control.capture(shortcut);
        }
    }

    // A recorder that stays (the settings window's) forgets it again: closing its window
    // later must not move the focus anywhere.
    Timer {
        id: forgetFocusAfterCapture

        interval: 500
        onTriggered: control.focusAfterCapture = null
    }

    Rectangle {
        id: bezel

        objectName: "recorderBezel"
        anchors.fill: parent
        radius: OrivoxTheme.radiusM
        antialiasing: true
        color: control.isRecording ? Qt.tint(OrivoxPalette.surfaceRaised, Qt.rgba(0.52, 0.38, 0.65, 0.28))
             : pointer.pressed ? OrivoxPalette.surface
             : pointer.containsMouse ? Qt.lighter(OrivoxPalette.surfaceRaised, 1.35)
             : OrivoxPalette.surfaceRaised
        border.width: control.isRecording || control.activeFocus ? 1.5 : 1
        border.color: control.isRecording ? OrivoxPalette.accentBright
                    : control.activeFocus ? OrivoxPalette.accent
                    : Qt.rgba(1, 1, 1, 0.14)

        PlainText {
            id: title

            objectName: "recorderTitle"
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: recorder.title(control.shortcutName, control.isRecording)
            font.family: OrivoxFonts.monospaced
            font.pointSize: OrivoxTheme.callout
            font.weight: Font.DemiBold
            color: control.isRecording ? OrivoxPalette.accentBright : Qt.rgba(1, 1, 1, 0.92)
        }
    }

    MouseArea {
        id: pointer

        anchors.fill: parent
        hoverEnabled: true
        onClicked: control.beginRecording()
    }

    ToolTip {
        id: hint

        objectName: "recorderToolTip"
        text: recorder.toolTip
        // Also at once when keys were refused while recording: the bell alone says no,
        // this says why.
        visible: (pointer.containsMouse && !control.isRecording) || recorder.lastRefusal !== ""
        delay: 700
        // Wide enough for the note on Fn, placed over the window rather than past its edge.
        width: Math.min(implicitWidth, 320)
        x: control.width - hint.width
        y: control.height + 6
        contentItem: PlainText {
            text: hint.text
            wrapMode: Text.Wrap
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.callout
            color: Qt.rgba(1, 1, 1, 0.92)
        }
        background: Rectangle {
            radius: 6
            color: OrivoxPalette.surfaceRaised
            border.color: Qt.rgba(1, 1, 1, 0.14)
        }
    }
}

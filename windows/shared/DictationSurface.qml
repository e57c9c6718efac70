import QtQuick
import Orivox.Brand
import Orivox.Core
import Orivox.Windows

// The practice text area: a real multi-line editor that Orivox's own paste lands in as in
// any other application, so a dictation can be tried without leaving the window. At rest
// and empty it shows the placeholder; while listening the border lights up and the voice
// waveform rises at the bottom; while processing the glow replaces it. Every change that
// follows the phase moves on one spring (0.25 s, no bounce). The text and the focus belong
// to the owner: bind to `text`, read `editorFocused`, call focusEditor() / clear().
Item {
    id: surface

    required property int phaseKind
    required property real calmLevel
    required property real speechPulse
    required property real motionPhase
    required property bool reduceMotion

    property alias text: editor.text
    readonly property bool editorFocused: editor.activeFocus
    readonly property bool placeholderShown: HomeTexts.placeholderShown(text, phaseKind)
    readonly property bool motionShown: HomeTexts.motionShown(phaseKind)

    // 0 → 1 as the phase comes to listening, moved by the phase spring.
    property real listening: phaseKind === PhaseKind.Listening ? 1 : 0
    property real placeholderOpacity: placeholderShown ? 1 : 0
    property real motionOpacity: motionShown ? 1 : 0
    // The glow stays what the layer shows while it leaves after processing.
    property bool showsGlow: false

    function focusEditor() {
        editor.forceActiveFocus(Qt.MouseFocusReason);
    }

    function clear() {
        editor.clear();
        focusEditor();
    }

    // Not through motionShown, which may not have followed the phase yet.
    onPhaseKindChanged: {
        if (HomeTexts.motionShown(phaseKind))
            showsGlow = phaseKind === PhaseKind.Processing;
    }
    Component.onCompleted: showsGlow = phaseKind === PhaseKind.Processing

    Behavior on listening { OrivoxSpringAnimation { response: 0.25; dampingFraction: 1 } }
    Behavior on placeholderOpacity { OrivoxSpringAnimation { response: 0.25; dampingFraction: 1 } }
    Behavior on motionOpacity { OrivoxSpringAnimation { response: 0.25; dampingFraction: 1 } }

    implicitWidth: 480
    implicitHeight: Math.min(126, Math.max(112, editor.implicitHeight))

    Rectangle {
        objectName: "surfaceFill"
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.035)
        antialiasing: true
    }

    Flickable {
        id: flick

        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: editor.height
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        TextEdit {
            id: editor

            objectName: "practiceEditor"
            // What is pasted here is the user's, shown as it stands; Tab leaves the area
            // rather than typing a tab, so the keyboard can go on to the next control.
            textFormat: TextEdit.PlainText
            activeFocusOnTab: true
            Keys.onTabPressed: event => {
                editor.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                event.accepted = true;
            }
            Keys.onBacktabPressed: event => {
                editor.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                event.accepted = true;
            }
            width: flick.width
            // At least the surface's height, so a click anywhere in it lands in the editor.
            height: Math.max(implicitHeight, flick.height)
            leftPadding: 15
            rightPadding: 15
            topPadding: 17
            bottomPadding: 12
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            persistentSelection: false
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.headline
            color: OrivoxTheme.textPrimary
            selectionColor: Qt.rgba(OrivoxPalette.accent.r, OrivoxPalette.accent.g,
                                    OrivoxPalette.accent.b, 0.55)
            selectedTextColor: OrivoxTheme.textPrimary
            Accessible.role: Accessible.EditableText
            Accessible.name: HomeTexts.practiceAreaName
            Accessible.description: HomeTexts.placeholder

            // Keeps the caret in view while typing or pasting past the bottom.
            onCursorRectangleChanged: {
                const r = cursorRectangle;
                if (r.y < flick.contentY)
                    flick.contentY = r.y;
                else if (r.y + r.height + bottomPadding > flick.contentY + flick.height)
                    flick.contentY = r.y + r.height + bottomPadding - flick.height;
            }
        }
    }

    PlainText {
        objectName: "surfacePlaceholder"
        x: 15
        y: 17
        width: parent.width - 30
        visible: surface.placeholderOpacity > 0.001
        opacity: surface.placeholderOpacity
        text: HomeTexts.placeholder
        wrapMode: Text.Wrap
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.headline
        color: OrivoxTheme.textTertiary
        // Drawn over the editor but takes no mouse events: clicks reach the editor.
        Accessible.ignored: true
    }

    // The motion layer: only while listening or processing (and while it leaves), so at
    // rest nothing animates. It rises into place and sinks away as it fades.
    Item {
        id: motionLayer

        objectName: "surfaceMotionLayer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 13
        anchors.rightMargin: 13
        height: 46
        y: surface.height - 9 - height + (1 - surface.motionOpacity) * 8
        visible: surface.motionOpacity > 0.001
        opacity: surface.motionOpacity
        Accessible.ignored: true

        DictationMotion {
            objectName: "surfaceMotion"
            anchors.centerIn: parent
            calmLevel: surface.calmLevel
            speechPulse: surface.speechPulse
            motionPhase: surface.motionPhase
            processing: surface.showsGlow
            reduceMotion: surface.reduceMotion
        }
    }

    Rectangle {
        objectName: "surfaceBorder"
        anchors.fill: parent
        radius: 14
        color: "transparent"
        antialiasing: true
        border.width: 0.5 + 0.5 * surface.listening
        border.color: Qt.rgba(
            1 + (OrivoxPalette.accent.r - 1) * surface.listening,
            1 + (OrivoxPalette.accent.g - 1) * surface.listening,
            1 + (OrivoxPalette.accent.b - 1) * surface.listening,
            0.07 + (0.58 - 0.07) * surface.listening)
    }
}

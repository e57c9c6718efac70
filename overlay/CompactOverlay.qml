pragma ComponentBehavior: Bound

import QtQuick
import Orivox.Brand
import Orivox.Core
import Orivox.Overlay

// The overlay while a dictation runs: a capsule with the phase's icon on the left and two
// lines on the right, the status and the detail (OverlayTexts.detail). 262 × 82 points: the
// capsule is 250 × 70, with 6 points around it for its shadow. The icons cross-fade with the
// overlay's spring when the phase changes. Screen readers see one element named by the status.
Item {
    id: overlay

    // A PhaseKind value (Orivox.Core).
    required property int phaseKind
    required property string statusMessage
    required property string detail
    // The waveform model's frame.
    required property real calmLevel
    required property real speechPulse
    required property real motionPhase
    required property bool reduceMotion
    // Whether a compositing manager runs (translucent pixels show what lies behind).
    required property bool composited

    // The key hint names the shortcut, and a long one ("Ctrl+Alt+Shift+Super+Return") does
    // not fit beside the icon even on two lines: the capsule grows sideways by what the
    // hint's first line needs, up to maximumExtraWidth, so "Esc cancels" always shows.
    readonly property real maximumExtraWidth: 230
    readonly property real extraWidth: phaseKind === PhaseKind.Listening
        ? Math.min(maximumExtraWidth,
                   Math.max(0, Math.ceil(hintLineMetrics.advanceWidth - baseLinesWidth)))
        : 0
    // What the two lines have beside the icon in the 250-wide capsule.
    readonly property real baseLinesWidth: 238 - 13 - (13 + 42 + 11) - 11 - 2

    // Where the capsule is drawn. Without a compositor everything outside it shows black, so
    // the window should be cut to it (its shadow is not drawn then).
    readonly property rect capsuleRect: Qt.rect(6, 6, 250 + extraWidth, 70)

    implicitWidth: 262 + extraWidth
    implicitHeight: 82

    TextMetrics {
        id: hintLineMetrics

        font: detailLine.font
        text: OverlayTexts.hintOnTwoLines(overlay.detail).split("\n")[0]
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: statusMessage

    GlassCapsule {
        x: overlay.capsuleRect.x
        y: overlay.capsuleRect.y
        width: overlay.capsuleRect.width
        height: overlay.capsuleRect.height
        composited: overlay.composited
    }

    // The row, 238 × 58 inside the capsule (wider with it), 13 points in from either end.
    Item {
        id: row

        x: 12
        y: 12
        width: 238 + overlay.extraWidth
        height: 58

        Item {
            id: icon

            objectName: "phaseIcon"
            x: 13
            anchors.verticalCenter: parent.verticalCenter
            width: 42
            height: 42

            VoiceWaveform {
                objectName: "listeningIcon"
                anchors.centerIn: parent
                size: 42
                calmLevel: overlay.calmLevel
                speechPulse: overlay.speechPulse
                motionPhase: overlay.motionPhase
                reduceMotion: overlay.reduceMotion
                opacity: overlay.phaseKind === PhaseKind.Listening ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    enabled: overlay.visible
                    OrivoxSpringAnimation { response: 0.24; dampingFraction: 1 }
                }
            }

            ProcessingGlow {
                objectName: "processingIcon"
                anchors.centerIn: parent
                size: 30
                reduceMotion: overlay.reduceMotion
                opacity: overlay.phaseKind === PhaseKind.Processing ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    enabled: overlay.visible
                    OrivoxSpringAnimation { response: 0.24; dampingFraction: 1 }
                }
            }

            SuccessBadge {
                id: successBadge

                objectName: "successIcon"
                anchors.centerIn: parent
                reduceMotion: overlay.reduceMotion
                opacity: overlay.phaseKind === PhaseKind.Success ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    enabled: overlay.visible
                    OrivoxSpringAnimation { response: 0.24; dampingFraction: 1 }
                }
            }

            Symbol {
                objectName: "failureIcon"
                anchors.centerIn: parent
                name: "exclamationmark.circle.fill"
                size: 23
                color: OrivoxTheme.orange
                opacity: overlay.phaseKind === PhaseKind.Failure ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    enabled: overlay.visible
                    OrivoxSpringAnimation { response: 0.24; dampingFraction: 1 }
                }
            }

            Symbol {
                objectName: "idleIcon"
                anchors.centerIn: parent
                name: "waveform"
                size: 13
                color: OrivoxTheme.textPrimary
                opacity: overlay.phaseKind === PhaseKind.Idle ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    enabled: overlay.visible
                    OrivoxSpringAnimation { response: 0.24; dampingFraction: 1 }
                }
            }
        }

        // 11 points after the icon, and at least 2 + 11 before the row's end.
        Column {
            id: lines

            x: icon.x + icon.width + 11
            anchors.verticalCenter: parent.verticalCenter
            spacing: OrivoxTheme.spacingXS

            readonly property real maximumWidth: row.width - 13 - x - 11 - 2

            PlainText {
                objectName: "statusLine"
                width: Math.min(implicitWidth, lines.maximumWidth)
                text: overlay.statusMessage
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.callout
                font.weight: Font.DemiBold
                color: OrivoxTheme.textPrimary
                // At most two lines, so the detail line below stays in the capsule: the
                // longest failure messages end in an ellipsis.
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Accessible.ignored: true
            }

            // The key hint is how to finish and cancel, so it is never cut: when it is wider
            // than the line it goes on a second line after its dot (there is room for two
            // below the status). Any other detail keeps to one line, cut at its end.
            PlainText {
                id: detailLine

                objectName: "detailLine"

                readonly property bool hintOnTwoLines: overlay.phaseKind === PhaseKind.Listening
                    && detailMetrics.advanceWidth > lines.maximumWidth

                width: Math.min(implicitWidth, lines.maximumWidth)
                text: hintOnTwoLines ? OverlayTexts.hintOnTwoLines(overlay.detail) : overlay.detail
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.caption
                font.weight: Font.Medium
                color: OrivoxTheme.textSecondary
                wrapMode: hintOnTwoLines ? Text.Wrap : Text.NoWrap
                maximumLineCount: hintOnTwoLines ? 2 : 1
                elide: Text.ElideRight
                Accessible.ignored: true

                TextMetrics {
                    id: detailMetrics

                    font: detailLine.font
                    text: overlay.detail
                }
            }
        }
    }

    onPhaseKindChanged: {
        if (phaseKind === PhaseKind.Success)
            successBadge.bounce();
    }
    Component.onCompleted: {
        if (phaseKind === PhaseKind.Success)
            successBadge.bounce();
    }
}

pragma ComponentBehavior: Bound

import QtQuick
import Orivox.Brand
import Orivox.Core
import Orivox.Overlay

// What the overlay panel shows: the intent check card while reviewing, the compact capsule
// in every other phase, cross-fading with the overlay's spring (response 0.24, critically
// damped) when the phase enters or leaves reviewing. Its implicit size is the panel's for the
// phase (492 × 390 or 262 × 82); both views are centred in it. The view fading out keeps what
// it showed (and so does the whole panel while idle fades it out), and a card taller than the
// panel is scaled down to fit. The views take new inputs once the current event is handled,
// not at once.
Item {
    id: content

    // A PhaseKind value (Orivox.Core).
    required property int phaseKind
    // The capsule's inputs (CompactOverlay).
    required property string statusMessage
    required property string detail
    required property real calmLevel
    required property real speechPulse
    required property real motionPhase
    required property bool reduceMotion
    required property bool composited
    // The card's inputs (IntentCheckView), read while reviewing.
    required property string goal
    required property list<string> requirements
    required property string potentialGap
    required property string shortcut

    // The phase on screen. Idle ends a dictation by fading the panel out, and the panel keeps
    // the outcome (or the card) while it fades; once hidden it shows idle, without animating,
    // so the next dictation does not start from the last one's outcome.
    property int heldPhase: PhaseKind.Idle
    readonly property int shownPhase: phaseKind === PhaseKind.Idle ? heldPhase : phaseKind
    readonly property bool reviewing: shownPhase === PhaseKind.Reviewing

    onVisibleChanged: settle.restart()

    implicitWidth: reviewing ? 492 : compact.implicitWidth
    implicitHeight: reviewing ? 390 : 82

    // What the capsule showed before reviewing began, and the card while reviewing. Taken
    // once the inputs have settled (at the end of the current event), because a phase change reaches the inputs
    // in no fixed order: leaving reviewing may clear the goal a moment before the phase says
    // so, and the card must not fade out blank.
    QtObject {
        id: shownCapsule

        property int phaseKind: PhaseKind.Idle
        property string statusMessage
        property string detail
    }
    QtObject {
        id: shownCard

        property string goal
        property list<string> requirements
        property string potentialGap
    }

    function takeInputs() {
        // Here rather than on the change of visibility, which reaches the behaviours' `enabled`
        // after it reaches us.
        if (!visible && phaseKind === PhaseKind.Idle)
            heldPhase = PhaseKind.Idle;
        if (phaseKind === PhaseKind.Idle && shownPhase !== PhaseKind.Idle)
            return;
        if (reviewing) {
            shownCard.goal = goal;
            shownCard.requirements = requirements;
            shownCard.potentialGap = potentialGap;
        } else {
            shownCapsule.phaseKind = phaseKind;
            shownCapsule.statusMessage = statusMessage;
            shownCapsule.detail = detail;
        }
    }

    Timer {
        id: settle

        interval: 0
        onTriggered: content.takeInputs()
    }

    onPhaseKindChanged: {
        if (phaseKind !== PhaseKind.Idle)
            heldPhase = phaseKind;
        settle.restart();
    }
    onStatusMessageChanged: settle.restart()
    onDetailChanged: settle.restart()
    onGoalChanged: settle.restart()
    onRequirementsChanged: settle.restart()
    onPotentialGapChanged: settle.restart()
    Component.onCompleted: takeInputs()

    CompactOverlay {
        id: compact

        objectName: "compactOverlay"
        anchors.centerIn: parent
        phaseKind: shownCapsule.phaseKind
        statusMessage: shownCapsule.statusMessage
        detail: shownCapsule.detail
        calmLevel: content.calmLevel
        speechPulse: content.speechPulse
        motionPhase: content.motionPhase
        reduceMotion: content.reduceMotion
        composited: content.composited
        opacity: content.reviewing ? 0 : 1
        visible: opacity > 0
        Behavior on opacity {
            enabled: content.visible
            OrivoxSpringAnimation { response: 0.24; dampingFraction: 1 }
        }
    }

    IntentCheckView {
        objectName: "intentCheckView"
        anchors.centerIn: parent
        goal: shownCard.goal
        requirements: shownCard.requirements
        potentialGap: shownCard.potentialGap
        shortcut: content.shortcut
        scale: Math.min(1, content.height / implicitHeight)
        opacity: content.reviewing ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: content.visible
            OrivoxSpringAnimation { response: 0.24; dampingFraction: 1 }
        }
    }
}

pragma ComponentBehavior: Bound

import QtQuick
import Orivox.Brand
import Orivox.Overlay

// What the overlay panel shows: the intent check card while reviewing, the compact capsule
// in every other phase, cross-fading with the overlay's spring (response 0.24, critically
// damped) when the phase enters or leaves reviewing. Its implicit size is the panel's for the
// phase (492 × 390 or 262 × 82); both views are centred in it. The view fading out keeps what
// it showed, and a card taller than the panel is scaled down to fit.
Item {
    id: content

    // An OverlayPhase value.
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

    readonly property bool reviewing: phaseKind === OverlayPhase.Reviewing

    implicitWidth: reviewing ? 492 : 262
    implicitHeight: reviewing ? 390 : 82

    // What the capsule showed before reviewing began, and the card while reviewing.
    QtObject {
        id: shownCapsule

        property int phaseKind: OverlayPhase.Idle
        property string statusMessage
        property string detail
    }
    QtObject {
        id: shownCard

        property string goal
        property list<string> requirements
        property string potentialGap
    }
    Binding { target: shownCapsule; property: "phaseKind"; value: content.phaseKind; when: !content.reviewing; restoreMode: Binding.RestoreNone }
    Binding { target: shownCapsule; property: "statusMessage"; value: content.statusMessage; when: !content.reviewing; restoreMode: Binding.RestoreNone }
    Binding { target: shownCapsule; property: "detail"; value: content.detail; when: !content.reviewing; restoreMode: Binding.RestoreNone }
    Binding { target: shownCard; property: "goal"; value: content.goal; when: content.reviewing; restoreMode: Binding.RestoreNone }
    Binding { target: shownCard; property: "requirements"; value: content.requirements; when: content.reviewing; restoreMode: Binding.RestoreNone }
    Binding { target: shownCard; property: "potentialGap"; value: content.potentialGap; when: content.reviewing; restoreMode: Binding.RestoreNone }

    CompactOverlay {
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
        Behavior on opacity { OrivoxSpringAnimation { response: 0.24; dampingFraction: 1 } }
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
        Behavior on opacity { OrivoxSpringAnimation { response: 0.24; dampingFraction: 1 } }
    }
}

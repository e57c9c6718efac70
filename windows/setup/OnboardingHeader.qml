pragma ComponentBehavior: Bound

import QtQuick
import Orivox.Brand
import Orivox.Windows

// The setup's header: the mark and the name, and one capsule per step, filled up to the
// current step, which is the long one. The capsules move on a spring.
Item {
    id: header

    required property OnboardingFlow flow

    implicitHeight: 58

    OrivoxMark {
        id: mark

        x: 24
        anchors.verticalCenter: parent.verticalCenter
        size: 30
    }

    PlainText {
        x: mark.x + mark.width + 12
        anchors.verticalCenter: parent.verticalCenter
        text: "Orivox"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.title2
        font.weight: Font.DemiBold
        color: OrivoxTheme.textPrimary
    }

    Row {
        objectName: "progress"
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: OrivoxTheme.spacingM
        Accessible.role: Accessible.ProgressBar
        Accessible.name: qsTr("Step %1 of %2").arg(header.flow.step + 1).arg(header.flow.stepCount)

        Repeater {
            model: header.flow.stepCount

            Rectangle {
                id: capsule

                required property int index
                readonly property bool filled: header.flow.capsuleFilled(index, header.flow.step)
                readonly property bool current: header.flow.capsuleCurrent(index, header.flow.step)
                // 0 for the secondary colour at 0.18, 1 for the accent; sprung like the width.
                property real fill: filled ? 1 : 0
                readonly property real mix: Math.max(0, Math.min(1, fill))
                readonly property color empty: OrivoxTheme.withOpacity(OrivoxTheme.textSecondary, 0.18)

                objectName: "progressCapsule"
                width: current ? 22 : 7
                height: 7
                radius: 3.5
                antialiasing: true
                color: Qt.rgba(empty.r + (OrivoxPalette.accent.r - empty.r) * mix,
                               empty.g + (OrivoxPalette.accent.g - empty.g) * mix,
                               empty.b + (OrivoxPalette.accent.b - empty.b) * mix,
                               empty.a + (1 - empty.a) * mix)
                Accessible.ignored: true

                Behavior on width {
                    OrivoxSpringAnimation {
                        response: 0.5
                        dampingFraction: 0.85
                    }
                }
                Behavior on fill {
                    OrivoxSpringAnimation {
                        response: 0.5
                        dampingFraction: 0.85
                    }
                }
            }
        }
    }
}

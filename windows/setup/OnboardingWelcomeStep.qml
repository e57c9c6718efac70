import QtQuick
import Orivox.Brand
import Orivox.Overlay
import Orivox.Windows

// The setup's first step: the mark, the promise, and three things Orivox stands for.
Item {
    id: step

    // What the first line tells the user to do (names the desktop, not a brand of machine).
    required property string introduction

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 490)
        spacing: OrivoxTheme.spacingSection

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 66
            height: 66

            // Black at 0.08, 4 points down, shadow radius 12 (σ = 6).
            BlurredCapsules {
                readonly property real reach: 3 * blur

                x: -reach
                y: 4 - reach
                width: 66 + 2 * reach
                height: 66 + 2 * reach
                blur: 6
                color: Qt.rgba(0, 0, 0, 0.08)
                capsules: [Qt.rect(reach + 4, reach + 4, 58, 58)]
            }

            OrivoxMark {
                objectName: "welcomeMark"
                size: 66
            }
        }

        Column {
            width: parent.width
            spacing: OrivoxTheme.spacingL

            PlainText {
                objectName: "welcomeTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Speak. Structure. Ship.")
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.display
                font.weight: Font.DemiBold
                color: OrivoxTheme.textPrimary
            }

            PlainText {
                objectName: "welcomeIntroduction"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: step.introduction
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.title3
                color: OrivoxTheme.textSecondary
                wrapMode: Text.Wrap
                lineHeight: 1 + 3 / (15 * 1.21)
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: OrivoxTheme.spacingSection

            OnboardingFeature {
                symbol: "bolt.fill"
                title: qsTr("Fast")
                detail: qsTr("Live streaming")
            }
            OnboardingFeature {
                symbol: "wand.and.sparkles"
                title: qsTr("Focused")
                detail: qsTr("Intent preserved")
            }
            OnboardingFeature {
                symbol: "key.fill"
                title: qsTr("Yours")
                detail: qsTr("Bring your own key")
            }
        }
    }
}

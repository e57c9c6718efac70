import QtQuick
import Orivox.Windows

// The setup's navigation bar: "Back" after the first step, and the main button, which goes
// on (or finishes, on the last step) and waits for a stored key on the key step.
Item {
    id: navigation

    required property OnboardingFlow flow

    implicitHeight: 64

    OnboardingButton {
        objectName: "backButton"
        x: 24
        anchors.verticalCenter: parent.verticalCenter
        visible: navigation.flow.backVisible
        kind: "plain"
        large: true
        text: "Back"
        onClicked: navigation.flow.goBack()
    }

    OnboardingButton {
        objectName: "mainButton"
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        kind: "prominent"
        large: true
        text: navigation.flow.mainButtonTitle
        enabled: navigation.flow.mainButtonEnabled
        onClicked: navigation.flow.goOn()
    }
}

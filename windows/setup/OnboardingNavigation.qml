import QtQuick
import Orivox.Brand
import Orivox.Windows

// The setup's navigation bar: "Back" after the first step, and the main button, which goes
// on (or finishes, on the last step) and waits for a stored key on the key step.
Item {
    id: navigation

    required property OnboardingFlow flow

    implicitHeight: 64

    OrivoxButton {
        objectName: "backButton"
        x: 24
        anchors.verticalCenter: parent.verticalCenter
        visible: navigation.flow.backVisible
        flat: true
        large: true
        text: qsTr("Back")
        onClicked: navigation.flow.goBack()
    }

    // The welcome starts with the keyboard on "Continue", so Return or Space goes on.
    function focusMainButton() {
        mainButton.forceActiveFocus(Qt.TabFocusReason);
    }

    OrivoxButton {
        id: mainButton

        objectName: "mainButton"
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        highlighted: true
        large: true
        font.weight: Font.Medium
        text: navigation.flow.mainButtonTitle
        enabled: navigation.flow.mainButtonEnabled
        onClicked: navigation.flow.goOn()
    }
}

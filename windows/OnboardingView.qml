import QtQuick
import Orivox.Brand
import Orivox.Overlay
import Orivox.Windows

// The first-run setup. Stands in until the setup's own steps are built: it only welcomes the
// user and finishes. The contract the main window relies on: the view calls finish() once
// the user is done, and the window then turns to the home screen.
Item {
    id: onboarding

    signal finish()

    Column {
        anchors.centerIn: parent
        spacing: 18

        OrivoxMark {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 72
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Welcome to Orivox"
            font.family: OrivoxFonts.system
            font.pointSize: OverlayStyle.pointSize(24)
            font.weight: Font.DemiBold
            color: OverlayStyle.primary
        }

        PlainButton {
            objectName: "startUsingOrivox"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Start Using Orivox"
            fontPixels: 13
            fontWeight: Font.DemiBold
            foreground: OrivoxPalette.accentBright
            onClicked: onboarding.finish()
        }
    }
}

import QtQuick
import Orivox.Brand
import Orivox.Overlay

// The success icon: a check on a faint success-coloured disc, 30 points across. bounce()
// makes the check jump once (nothing with reduce motion). Decorative.
Item {
    id: badge

    required property bool reduceMotion

    function bounce() {
        if (reduceMotion)
            return;
        bounceAnimation.restart();
    }

    implicitWidth: 30
    implicitHeight: 30
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: OrivoxTheme.withOpacity(OrivoxPalette.success, 0.14)
        antialiasing: true
    }

    Symbol {
        id: check

        objectName: "successCheck"
        anchors.centerIn: parent
        name: "checkmark"
        size: 14
        color: OrivoxPalette.success
    }

    SequentialAnimation {
        id: bounceAnimation

        objectName: "successBounce"

        NumberAnimation {
            target: check
            property: "scale"
            to: 1.2
            duration: 120
            easing.type: Easing.OutQuad
        }
        NumberAnimation {
            target: check
            property: "scale"
            to: 1
            duration: 260
            easing.type: Easing.OutBack
        }
    }

    onReduceMotionChanged: {
        if (reduceMotion) {
            bounceAnimation.stop();
            check.scale = 1;
        }
    }
}

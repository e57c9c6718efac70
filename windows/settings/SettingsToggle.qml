import QtQuick
import QtQuick.Controls.Basic
import Orivox.Brand
import Orivox.Windows

// A labelled switch of the settings window: the title with a caption under it on the left,
// the switch on the right. The caller binds `checked` and writes the new value on toggled().
Item {
    id: row

    required property string title
    required property string caption
    property alias checked: control.checked

    signal toggled(bool checked)

    implicitHeight: Math.max(texts.implicitHeight, control.implicitHeight)
    Accessible.role: Accessible.Grouping
    Accessible.name: title
    Accessible.description: caption

    Column {
        id: texts

        anchors.left: parent.left
        anchors.right: control.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: OrivoxTheme.spacingXS

        PlainText {
            width: parent.width
            text: row.title
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.body
            color: row.enabled ? OrivoxTheme.textPrimary : OrivoxTheme.textTertiary
        }
        PlainText {
            objectName: "toggleCaption"
            width: parent.width
            text: row.caption
            wrapMode: Text.Wrap
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.footnote
            color: OrivoxTheme.textSecondary
        }
    }

    // The label switches too, as a desktop user expects of a labelled switch.
    MouseArea {
        anchors.fill: texts
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            control.toggle();
            row.toggled(control.checked);
        }
    }

    Switch {
        id: control

        objectName: "toggleSwitch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 38
        implicitHeight: 22
        padding: 0
        spacing: 0
        Accessible.name: row.title
        // Qt 6.4's Switch offers a screen reader no action that works: handled here, as a
        // click is (and, as a click, not while the switch is disabled).
        Accessible.onToggleAction: {
            if (!control.enabled)
                return;
            control.toggle();
            row.toggled(control.checked);
        }
        Accessible.onPressAction: {
            if (!control.enabled)
                return;
            control.toggle();
            row.toggled(control.checked);
        }
        Accessible.description: row.caption
        opacity: row.enabled ? 1.0 : 0.45
        onToggled: row.toggled(checked)

        indicator: Rectangle {
            x: 0
            y: (control.height - height) / 2
            implicitWidth: 38
            implicitHeight: 22
            radius: 11
            color: control.checked ? OrivoxPalette.accent
                                   : OrivoxTheme.withOpacity(OrivoxPalette.surfaceRaised, 1.0)
            border.color: control.visualFocus ? OrivoxPalette.accentBright : OrivoxPalette.border
            border.width: 1
            antialiasing: true

            Rectangle {
                x: control.checked ? parent.width - width - 2 : 2
                y: 2
                width: 18
                height: 18
                radius: 9
                color: control.checked ? OrivoxTheme.textPrimary : OrivoxTheme.textSecondary
                antialiasing: true

                Behavior on x {
                    OrivoxSpringAnimation {
                        response: 0.2
                    }
                }
            }
        }
        contentItem: Item {}
    }
}

import QtQuick
import Orivox.Brand

// A one-line field for a secret (the Deepgram key): the characters are masked, the text is
// never offered to an input method's history or prediction, and screen readers hear what
// the field is for. A TextInput rather than Qt Quick Controls' TextField: Qt 6.4 sends an
// empty accessible name for an item marked Accessible.passwordEdit, whatever
// Accessible.name says, and TextField marks itself so when its echo is masked; a screen
// reader announced only "password text". TextInput is a password field to the
// accessibility bus by its echo mode alone, and keeps its name. Leave passwordEdit unset.
TextInput {
    id: field

    // Shown while the field is empty; also the field's accessible description.
    property string placeholderText
    property color placeholderTextColor: OrivoxTheme.textTertiary
    // The frame's colours and corner.
    property color fillColor: Qt.rgba(1, 1, 1, 0.05)
    property color borderColor: Qt.rgba(1, 1, 1, 0.16)
    property color focusBorderColor: OrivoxPalette.accent
    property real borderWidth: 0.5
    property real focusBorderWidth: 1.5
    property real radius: OrivoxTheme.radiusS

    echoMode: TextInput.Password
    passwordCharacter: "\u2022"
    leftPadding: 10
    rightPadding: 10
    verticalAlignment: TextInput.AlignVCenter
    clip: true
    activeFocusOnTab: true
    selectByMouse: true
    font.family: OrivoxFonts.system
    font.pointSize: OrivoxTheme.body
    color: OrivoxTheme.textPrimary
    selectionColor: OrivoxTheme.withOpacity(OrivoxPalette.accent, 0.6)
    selectedTextColor: "white"
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText |
                      Qt.ImhNoAutoUppercase
    Accessible.role: Accessible.EditableText
    Accessible.description: placeholderText

    Rectangle {
        objectName: "secretFieldFrame"
        anchors.fill: parent
        // Under the field's text and cursor.
        z: -1
        radius: field.radius
        color: field.fillColor
        border.width: field.activeFocus ? field.focusBorderWidth : field.borderWidth
        border.color: field.activeFocus ? field.focusBorderColor : field.borderColor
        antialiasing: true
    }

    PlainText {
        x: field.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        width: field.width - field.leftPadding - field.rightPadding
        elide: Text.ElideRight
        visible: field.text === "" && !field.preeditText
        text: field.placeholderText
        font: field.font
        color: field.placeholderTextColor
        Accessible.ignored: true
    }
}

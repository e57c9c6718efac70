pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Orivox.Brand
import Orivox.Core
import Orivox.Windows

// The settings panel "Speech": the microphone dictation records from (with its level while
// the window is open, so the user sees that it hears them), the language spoken and the
// words and phrases the speech service should favour. Each writes straight into AppState,
// which stores it and which the next dictation reads.
SettingsPanel {
    id: panel

    // Where keyboard focus scrolls to; the window's scroller.
    signal focusedItem(Item item)

    // What the last attempt to add or remove said; empty when it worked.
    property string vocabularyMessage: ""

    title: qsTr("Speech")

    function addEntries() {
        // Nothing of a paste with a bad line goes in: the user fixes it and adds again.
        const problem = SpeechTexts.additionProblem(AppState.vocabulary, entryField.text);
        if (problem.length > 0) {
            panel.vocabularyMessage = problem;
            return;
        }
        const refused = AppState.setVocabulary(SpeechTexts.adding(AppState.vocabulary,
                                                                  entryField.text));
        panel.vocabularyMessage = refused;
        if (refused.length === 0)
            entryField.clear();
    }

    function removeEntry(index: int) {
        panel.vocabularyMessage = AppState.setVocabulary(SpeechTexts.removing(AppState.vocabulary,
                                                                               index));
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: OrivoxPalette.border
    }

    component Label: Column {
        id: label

        required property string title
        required property string caption

        spacing: 2

        PlainText {
            width: label.width
            text: label.title
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.body
            font.weight: Font.DemiBold
            color: OrivoxTheme.textPrimary
        }
        PlainText {
            width: label.width
            text: label.caption
            wrapMode: Text.Wrap
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.footnote
            color: OrivoxTheme.textSecondary
        }
    }

    // A drop-down list in the window's dark look.
    component Choice: ComboBox {
        id: choice

        implicitHeight: 30
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.body
        leftPadding: 10
        rightPadding: 28
        onActiveFocusChanged: if (activeFocus) panel.focusedItem(choice)

        contentItem: PlainText {
            text: choice.displayText
            font: choice.font
            color: OrivoxTheme.textPrimary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        indicator: Symbol {
            x: choice.width - width - 10
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.up.chevron.down"
            size: 12
            color: OrivoxTheme.textSecondary
        }
        background: Rectangle {
            radius: OrivoxTheme.radiusS
            color: OrivoxTheme.withOpacity(OrivoxPalette.surfaceRaised, 1.0)
            border.color: choice.visualFocus || choice.popup.visible
                          ? OrivoxPalette.accent
                          : OrivoxTheme.withOpacity(OrivoxTheme.textPrimary, 0.14)
            border.width: 1
            antialiasing: true
        }
        delegate: ItemDelegate {
            id: option

            required property int index
            required property var model

            width: ListView.view ? ListView.view.width : choice.width
            highlighted: choice.highlightedIndex === index
            text: choice.textRole.length > 0 ? option.model[choice.textRole] : option.model.modelData
            font: choice.font
            contentItem: PlainText {
                text: option.text
                font: option.font
                color: OrivoxTheme.textPrimary
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: option.highlighted ? OrivoxPalette.accent : "transparent"
                radius: 5
            }
        }
        popup: Popup {
            y: choice.height + 2
            width: choice.width
            implicitHeight: Math.min(contentItem.implicitHeight + 8, 260)
            padding: 4
            contentItem: ListView {
                clip: true
                implicitHeight: contentHeight
                model: choice.popup.visible ? choice.delegateModel : null
                currentIndex: choice.highlightedIndex
            }
            background: Rectangle {
                radius: 8
                color: OrivoxPalette.surfaceRaised
                border.color: OrivoxPalette.border
                border.width: 1
            }
        }
    }

    MicrophoneChoices {
        id: microphones

        // Only while the window shows: a closed or minimised window keeps the process asleep.
        active: panel.Window.window !== null && panel.Window.window.visible
                && panel.Window.window.visibility !== Window.Minimized
        chosen: AppState.microphone
    }

    // Microphone.
    Item {
        width: parent.width
        height: Math.max(microphoneLabel.implicitHeight, microphoneChoice.height)

        Label {
            id: microphoneLabel

            anchors.left: parent.left
            anchors.right: microphoneChoice.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            title: qsTr("Microphone")
            caption: qsTr("Where dictation listens")
        }
        Choice {
            id: microphoneChoice

            objectName: "microphoneChoice"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 250
            model: microphones
            textRole: "description"
            currentIndex: microphones.chosenIndex
            Accessible.name: qsTr("Microphone, %1").arg(displayText)
            onActivated: index => AppState.microphone = microphones.nameAt(index)
        }
    }

    // The chosen source's level: the bar moves when it hears the user.
    Item {
        objectName: "microphoneLevel"
        readonly property real level: microphones.level

        width: parent.width
        height: 6
        Accessible.role: Accessible.ProgressBar
        Accessible.name: qsTr("Microphone level")

        Rectangle {
            anchors.fill: parent
            radius: 3
            color: OrivoxTheme.withOpacity(OrivoxPalette.surfaceRaised, 1.0)
        }
        Rectangle {
            objectName: "microphoneLevelBar"
            // Peaks from −60 dB to full scale fill the bar.
            width: parent.width * Math.max(0, Math.min(1, microphones.level > 0
                                                       ? (20 * Math.log10(microphones.level) + 60) / 60
                                                       : 0))
            height: parent.height
            radius: 3
            color: OrivoxPalette.accentBright
        }
    }

    Divider {}

    // Language.
    Item {
        width: parent.width
        height: Math.max(languageLabel.implicitHeight, languageChoice.height)

        Label {
            id: languageLabel

            anchors.left: parent.left
            anchors.right: languageChoice.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            title: qsTr("Language")
            caption: qsTr("What you speak")
        }
        Choice {
            id: languageChoice

            objectName: "languageChoice"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 250
            model: SpeechTexts.languages
            textRole: "title"
            currentIndex: SpeechTexts.languageIndex(AppState.language)
            Accessible.name: qsTr("Language, %1").arg(displayText)
            onActivated: index => AppState.language = SpeechTexts.languages[index].code
        }
    }

    Divider {}

    // Vocabulary.
    Label {
        width: parent.width
        title: qsTr("Vocabulary")
        caption: qsTr("Names, product words and terms to favour, one per line")
    }

    Column {
        objectName: "vocabularyList"
        width: parent.width
        spacing: 4
        visible: AppState.vocabulary.length > 0

        Repeater {
            model: AppState.vocabulary

            Rectangle {
                id: entry

                required property int index
                required property string modelData

                objectName: "vocabularyEntry" + index
                width: parent.width
                height: 28
                radius: OrivoxTheme.radiusS
                color: OrivoxTheme.withOpacity(OrivoxPalette.surfaceRaised, 0.6)

                PlainText {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.right: removeEntry.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData
                    elide: Text.ElideRight
                    font.family: OrivoxFonts.system
                    font.pointSize: OrivoxTheme.body
                    color: OrivoxTheme.textPrimary
                }
                OrivoxButton {
                    id: removeEntry

                    objectName: "removeVocabulary" + entry.index
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    horizontalPadding: 6
                    text: qsTr("Remove")
                    Accessible.name: qsTr("Remove %1").arg(entry.modelData)
                    onClicked: panel.removeEntry(entry.index)
                    onActiveFocusChanged: if (activeFocus) panel.focusedItem(entry)
                }
            }
        }
    }

    Item {
        width: parent.width
        height: Math.max(entryFrame.height, addButton.implicitHeight)

        Rectangle {
            id: entryFrame

            anchors.left: parent.left
            anchors.right: addButton.left
            anchors.rightMargin: 8
            height: Math.max(30, entryField.implicitHeight)
            radius: OrivoxTheme.radiusS
            color: OrivoxTheme.withOpacity(OrivoxPalette.surfaceRaised, 1.0)
            border.color: entryField.activeFocus ? OrivoxPalette.accent
                                                 : OrivoxTheme.withOpacity(OrivoxTheme.textPrimary,
                                                                            0.14)
            border.width: 1
            antialiasing: true

            TextArea {
                id: entryField

                objectName: "vocabularyField"
                anchors.fill: parent
                placeholderText: qsTr("Add words or phrases, one per line")
                placeholderTextColor: OrivoxTheme.textTertiary
                color: OrivoxTheme.textPrimary
                selectionColor: OrivoxPalette.accent
                selectedTextColor: OrivoxTheme.textPrimary
                font.family: OrivoxFonts.system
                font.pointSize: OrivoxTheme.body
                leftPadding: 10
                rightPadding: 10
                topPadding: 6
                bottomPadding: 6
                wrapMode: TextEdit.NoWrap
                background: null
                Accessible.name: qsTr("Vocabulary to add, one entry per line")
                // Tab moves on, as in the rest of the window, instead of typing a tab the
                // list would refuse; Ctrl+Return adds.
                Keys.onTabPressed: event => {
                    entryField.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                    event.accepted = true;
                }
                Keys.onBacktabPressed: event => {
                    entryField.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                    event.accepted = true;
                }
                Keys.onPressed: event => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && (event.modifiers & Qt.ControlModifier)) {
                        panel.addEntries();
                        event.accepted = true;
                    }
                }
                onActiveFocusChanged: if (activeFocus) panel.focusedItem(entryFrame)
            }
        }
        OrivoxButton {
            id: addButton

            objectName: "addVocabulary"
            anchors.right: parent.right
            anchors.top: parent.top
            text: qsTr("Add")
            enabled: entryField.text.trim().length > 0
            onClicked: panel.addEntries()
            onActiveFocusChanged: if (activeFocus) panel.focusedItem(addButton)
        }
    }

    PlainText {
        objectName: "vocabularyStatus"
        readonly property bool refused: panel.vocabularyMessage.length > 0

        width: parent.width
        text: refused ? panel.vocabularyMessage : SpeechTexts.usage(AppState.vocabulary)
        wrapMode: Text.Wrap
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.footnote
        color: refused ? OrivoxPalette.accentBright : OrivoxTheme.textTertiary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}

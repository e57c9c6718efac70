pragma ComponentBehavior: Bound

import QtQuick
import Orivox.Brand
import Orivox.Windows

// The home screen: the header with the status pill, the ready card (what the dictation does
// now, the practice area) and the system section (microphone, input access, the engine).
// Everything it shows comes in through its properties; the practice text and its focus are
// its own and go with it. It asks for the settings window through settingsRequested().
Item {
    id: home

    required property int phaseKind
    required property string idleInstruction
    required property int activationMode
    required property string failureMessage
    required property string shortcutName
    required property bool isEnabled
    required property bool hasDeepgramAPIKey
    // The speech service's language code; the engine row names it unless it is English (US).
    property string language: "en-US"
    required property bool microphoneReady
    required property bool accessibilityReady
    // The one line about Fn when the shortcut needs it and it cannot be seen; empty else.
    required property string fnHint
    // What serves the shortcut where that is worth saying (not X11), and how to grant input
    // access where it is missing; empty else.
    property string keyRouteNote: ""
    required property real calmLevel
    required property real speechPulse
    required property real motionPhase
    required property bool reduceMotion
    // What records another shortcut beside the Fn line; none leaves the slot empty.
    property Component shortcutRecorder: null
    // The dictation history under the practice area (a DictationHistoryModel); none hides it.
    property var historyModel: null
    property bool keepHistory: true

    property alias scratchpad: surface.text
    readonly property bool editorFocused: surface.editorFocused

    signal settingsRequested()

    function focusPracticeArea() {
        surface.focusEditor();
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: stack.height + 64
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        clip: true

        Column {
            id: stack

            x: (scroller.width - width) / 2
            y: 32
            width: Math.min(scroller.width - 64, 760)
            spacing: 28

            // Header
            Item {
                objectName: "header"
                width: parent.width
                height: 46

                OrivoxMark {
                    id: mark

                    size: 46
                    anchors.verticalCenter: parent.verticalCenter
                }

                Column {
                    anchors.left: mark.right
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: OrivoxTheme.spacingXS

                    PlainText {
                        objectName: "homeTitle"
                        text: "Orivox"
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.title
                        font.weight: Font.DemiBold
                        color: OrivoxTheme.textPrimary
                    }

                    PlainText {
                        text: qsTr("Ready wherever you type")
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.body
                        color: OrivoxTheme.textSecondary
                    }
                }

                // The status pill.
                Rectangle {
                    objectName: "statusPill"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: pillRow.implicitWidth + 24
                    height: pillRow.implicitHeight + 14
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.1)
                    antialiasing: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: pillText.text

                    Row {
                        id: pillRow

                        anchors.centerIn: parent
                        spacing: 6

                        Rectangle {
                            objectName: "statusDot"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 7
                            height: 7
                            radius: 3.5
                            antialiasing: true
                            color: home.isEnabled ? OrivoxPalette.success : OrivoxTheme.textSecondary
                        }

                        PlainText {
                            id: pillText

                            objectName: "statusPillText"
                            text: HomeTexts.statusPill(home.isEnabled)
                            font.family: OrivoxFonts.system
                            font.pointSize: OrivoxTheme.callout
                            font.weight: Font.DemiBold
                            color: OrivoxTheme.textPrimary
                            Accessible.ignored: true
                        }
                    }
                }
            }

            // Ready card
            Item {
                objectName: "readyCard"
                width: parent.width
                height: card.height + 44

                MainGlassCard {
                    anchors.fill: parent
                }

                Column {
                    id: card

                    x: 22
                    y: 22
                    width: parent.width - 44
                    spacing: 17

                    Item {
                        width: parent.width
                        height: Math.max(phaseTexts.height, keyCap.height)

                        Column {
                            id: phaseTexts

                            anchors.left: parent.left
                            anchors.right: keyCap.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: OrivoxTheme.spacingXS

                            PlainText {
                                objectName: "phaseTitle"
                                // What dictation is doing now, for screen readers too: a
                                // status whose name changes with the phase.
                                Accessible.role: Accessible.StatusBar
                                Accessible.name: text + ". " + HomeTexts.phaseSubtitle(
                                                     home.phaseKind, home.activationMode,
                                                     home.failureMessage, home.shortcutName)
                                width: parent.width
                                elide: Text.ElideRight
                                text: HomeTexts.phaseTitle(home.phaseKind, home.idleInstruction)
                                font.family: OrivoxFonts.system
                                font.pointSize: OrivoxTheme.title2
                                font.weight: Font.DemiBold
                                color: OrivoxTheme.textPrimary
                            }

                            PlainText {
                                objectName: "phaseSubtitle"
                                width: parent.width
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                text: HomeTexts.phaseSubtitle(home.phaseKind, home.activationMode,
                                                              home.failureMessage,
                                                              home.shortcutName)
                                font.family: OrivoxFonts.system
                                font.pointSize: OrivoxTheme.bodySmall
                                color: OrivoxTheme.textSecondary
                            }
                        }

                        KeyCap {
                            id: keyCap

                            objectName: "shortcutKeyCap"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: home.shortcutName
                        }
                    }

                    // Only where the shortcut needs Fn and Fn cannot reach Orivox: one line
                    // that says so, and the recorder for another shortcut beside it.
                    Item {
                        objectName: "fnHintRow"
                        visible: home.fnHint !== ""
                        width: parent.width
                        height: visible ? Math.max(fnHintText.implicitHeight, recorderSlot.height) : 0

                        Symbol {
                            id: fnHintSymbol

                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            name: "exclamationmark.circle"
                            size: 15
                            color: OrivoxTheme.orange
                        }

                        PlainText {
                            id: fnHintText

                            objectName: "fnHint"
                            anchors.left: fnHintSymbol.right
                            anchors.leftMargin: 7
                            anchors.right: recorderSlot.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: home.fnHint
                            elide: Text.ElideRight
                            font.family: OrivoxFonts.system
                            font.pointSize: OrivoxTheme.callout
                            color: OrivoxTheme.textSecondary
                        }

                        // The shortcut recorder's place.
                        Loader {
                            id: recorderSlot

                            objectName: "shortcutRecorderSlot"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            active: home.fnHint !== "" && home.shortcutRecorder !== null
                            sourceComponent: home.shortcutRecorder
                        }
                    }

                    DictationSurface {
                        id: surface

                        objectName: "practiceArea"
                        width: parent.width
                        phaseKind: home.phaseKind
                        calmLevel: home.calmLevel
                        speechPulse: home.speechPulse
                        motionPhase: home.motionPhase
                        reduceMotion: home.reduceMotion
                    }

                    Item {
                        width: parent.width
                        height: Math.max(safeRow.implicitHeight, clearButton.implicitHeight)

                        Row {
                            id: safeRow

                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: OrivoxTheme.spacingS

                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "checkmark.shield"
                                size: 13
                                color: OrivoxTheme.textSecondary
                            }

                            PlainText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("This is a safe test area")
                                font.family: OrivoxFonts.system
                                font.pointSize: OrivoxTheme.footnote
                                color: OrivoxTheme.textSecondary
                            }
                        }

                        OrivoxButton {
                            id: clearButton

                            objectName: "clearButton"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            flat: true
                            // A click leaves the keyboard focus in the practice area.
                            focusPolicy: Qt.TabFocus
                            text: qsTr("Clear")
                            font.pointSize: OrivoxTheme.footnote
                            font.weight: Font.Medium
                            enabled: surface.text !== ""
                            onClicked: surface.clear()
                        }
                    }
                }
            }

            HistoryList {
                objectName: "history"
                width: parent.width
                visible: home.historyModel !== null
                model: home.historyModel
                keeping: home.keepHistory
                totalCount: home.historyModel ? home.historyModel.totalCount : 0
                onSearchChanged: text => home.historyModel.filter = text
                onCopyRequested: row => home.historyModel.copy(row)
            }

            // System section
            Column {
                objectName: "systemSection"
                width: parent.width
                spacing: OrivoxTheme.spacingXL

                Item {
                    width: parent.width
                    height: Math.max(systemLabel.implicitHeight, settingsLink.implicitHeight)

                    PlainText {
                        id: systemLabel

                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("System")
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.body
                        font.weight: Font.DemiBold
                        color: OrivoxTheme.textPrimary
                    }

                    OrivoxButton {
                        id: settingsLink

                        objectName: "settingsLink"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        focusPolicy: Qt.TabFocus
                        text: qsTr("Settings")
                        icon.name: "gearshape"
                        font.pointSize: OrivoxTheme.callout
                        font.weight: Font.Medium
                        onClicked: home.settingsRequested()
                    }
                }

                Grid {
                    id: tiles

                    width: parent.width
                    columns: 2
                    spacing: OrivoxTheme.spacingL

                    StatusTile {
                        objectName: "microphoneTile"
                        width: (tiles.width - tiles.spacing) / 2
                        symbol: "mic.fill"
                        title: qsTr("Microphone")
                        ready: home.microphoneReady
                    }

                    StatusTile {
                        objectName: "accessibilityTile"
                        width: (tiles.width - tiles.spacing) / 2
                        symbol: "cursorarrow.motionlines"
                        title: qsTr("Accessibility")
                        ready: home.accessibilityReady
                    }
                }

                PlainText {
                    objectName: "keyRouteNote"
                    visible: text !== ""
                    width: parent.width
                    text: home.keyRouteNote
                    wrapMode: Text.Wrap
                    font.family: OrivoxFonts.system
                    font.pointSize: OrivoxTheme.footnote
                    color: home.accessibilityReady ? OrivoxTheme.textSecondary : OrivoxTheme.orange
                }

                // The engine row.
                Item {
                    objectName: "engineRow"
                    width: parent.width
                    height: 54
                    Accessible.role: Accessible.StaticText
                    Accessible.name: home.hasDeepgramAPIKey ? qsTr("Orivox Engine, Ready") : qsTr("Orivox Engine, Setup")

                    Rectangle {
                        anchors.fill: parent
                        radius: OrivoxTheme.radiusL
                        color: Qt.rgba(1, 1, 1, 0.03)
                        antialiasing: true
                    }

                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.right: engineStatus.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 11

                        Item {
                            width: 24
                            height: 24
                            anchors.verticalCenter: parent.verticalCenter

                            Symbol {
                                anchors.centerIn: parent
                                name: "sparkles"
                                size: 17
                                color: OrivoxPalette.accent
                            }
                        }

                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: OrivoxTheme.spacingXXS

                            PlainText {
                                text: qsTr("Orivox Engine")
                                font.family: OrivoxFonts.system
                                font.pointSize: OrivoxTheme.bodySmall
                                font.weight: Font.Medium
                                color: OrivoxTheme.textPrimary
                                Accessible.ignored: true
                            }

                            PlainText {
                                objectName: "engineDetail"
                                text: SpeechTexts.engineDetail(home.language)
                                font.family: OrivoxFonts.system
                                font.pointSize: OrivoxTheme.footnote
                                color: OrivoxTheme.textSecondary
                                Accessible.ignored: true
                            }
                        }
                    }

                    PlainText {
                        id: engineStatus

                        objectName: "engineStatus"
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: HomeTexts.readiness(home.hasDeepgramAPIKey)
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.caption
                        font.weight: Font.DemiBold
                        color: home.hasDeepgramAPIKey ? OrivoxPalette.success : OrivoxTheme.textSecondary
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    // Where the content is taller than the window (a short window, or the Fn line): a thin
    // bar that says how much more there is. It moves only with the content.
    Rectangle {
        objectName: "scrollIndicator"
        // Not for the few points a tall window leaves over: a bar nearly as long as the window
        // would look like a stray line.
        visible: scroller.interactive && scroller.visibleArea.heightRatio < 0.95
        anchors.right: parent.right
        anchors.rightMargin: 3
        width: 4
        radius: 2
        y: scroller.visibleArea.yPosition * scroller.height
        height: scroller.visibleArea.heightRatio * scroller.height
        color: Qt.rgba(1, 1, 1, 0.16)
        Accessible.ignored: true
    }
}

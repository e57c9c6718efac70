pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Orivox.Brand
import Orivox.Core
import Orivox.Windows

// The settings window's content, 550 × 640: how the shortcut activates dictation, the
// switches, the microphone, language and vocabulary, the Deepgram key and the two
// permissions. It keeps no settings of its own: every
// switch writes straight into AppState, which stores it at once and which the running
// controller reads at the next dictation. Of its own it keeps only the key being typed and
// the outcome of the last key operation; both start empty each time the window opens.
Rectangle {
    id: view

    // The outcome of the last save or remove; empty until there was one.
    property string keyMessage: ""
    // Whether that outcome was a refusal: shown as an error, never with the check.
    property bool keyFailed: false
    readonly property string deepgramAPIKey: keyField.text
    readonly property bool hasKey: AppState.hasDeepgramAPIKey

    implicitWidth: 550
    implicitHeight: 640
    color: OrivoxPalette.background

    // What this window asked the keyring for: "save", "remove" or nothing. The keyring
    // answers later (it may be waiting for the user to unlock it).
    property string pendingKeyWrite: ""

    function saveAPIKey() {
        if (!SettingsTexts.canSaveKey(view.deepgramAPIKey))
            return;
        if (AppState.saveDeepgramAPIKeyInBackground(view.deepgramAPIKey))
            view.pendingKeyWrite = "save";
    }

    function removeAPIKey() {
        if (AppState.removeDeepgramAPIKeyInBackground())
            view.pendingKeyWrite = "remove";
    }

    Connections {
        target: AppState

        function onKeyringWriteFinished(error) {
            const write = view.pendingKeyWrite;
            if (write === "")
                return;
            view.pendingKeyWrite = "";
            if (error.length > 0) {
                // The typed text stays, so the user can try again once the keyring lets them.
                view.keyMessage = error;
                view.keyFailed = true;
                return;
            }
            keyField.clear();
            view.keyFailed = false;
            view.keyMessage = write === "save" ? SettingsTexts.keySaved : SettingsTexts.keyRemoved;
        }
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: OrivoxPalette.border
    }

    component Caption: PlainText {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.footnote
        color: OrivoxTheme.textSecondary
    }

    Column {
        anchors.fill: parent

        // Header.
        Item {
            objectName: "settingsHeader"
            width: parent.width
            height: 42 + 2 * 22

            Row {
                x: 22
                anchors.verticalCenter: parent.verticalCenter
                spacing: 13

                OrivoxMark {
                    size: 42
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: OrivoxTheme.spacingXXS

                    PlainText {
                        text: "Orivox"
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.title2
                        font.weight: Font.DemiBold
                        color: OrivoxTheme.textPrimary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    PlainText {
                        objectName: "tagline"
                        text: SettingsTexts.tagline
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.callout
                        color: OrivoxTheme.textSecondary
                    }
                }
            }
        }

        Divider {}

        Flickable {
            id: scroller

            objectName: "settingsScroll"
            width: parent.width
            height: parent.height - y
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 2 * 20
            boundsBehavior: Flickable.StopAtBounds
            // Always there, so the window shows it holds more than fits.
            ScrollBar.vertical: ScrollBar {
                id: scrollBar

                policy: ScrollBar.AlwaysOn
                minimumSize: 0.1
                contentItem: Rectangle {
                    implicitWidth: 5
                    radius: 2.5
                    color: OrivoxTheme.withOpacity(OrivoxTheme.textPrimary,
                                                    scrollBar.pressed ? 0.45 : 0.22)
                }
            }

            // Whatever control inside gets the keyboard focus scrolls into view, also those
            // that do not ask (the switches).
            Connections {
                target: scroller.Window.window
                function onActiveFocusItemChanged() {
                    const item = scroller.Window.activeFocusItem;
                    for (let p = item; p; p = p.parent) {
                        if (p === content) {
                            scroller.reveal(item);
                            return;
                        }
                    }
                }
            }

            // What gets the keyboard focus scrolls into view.
            function reveal(item: Item) {
                if (!item)
                    return;
                const r = item.mapToItem(content, 0, 0, item.width, item.height);
                const top = r.y + 20 - 12;
                const bottom = r.y + 20 + r.height + 12;
                if (top < contentY)
                    contentY = Math.max(0, top);
                else if (bottom > contentY + height)
                    contentY = Math.min(contentHeight - height, bottom - height);
            }

            Column {
                id: content

                x: 20
                y: 20
                width: scroller.width - 2 * 20
                spacing: OrivoxTheme.spacingXXL

                SettingsPanel {
                    objectName: "activationPanel"
                    width: parent.width
                    title: qsTr("Activation")

                    Row {
                        width: parent.width
                        spacing: OrivoxTheme.spacingL

                        Repeater {
                            model: [ActivationMode.TapToToggle, ActivationMode.HoldToSpeak]

                            ActivationModeCard {
                                required property int modelData

                                objectName: modelData === ActivationMode.HoldToSpeak ? "holdCard"
                                                                                     : "tapCard"
                                width: (parent.width - 10) / 2
                                mode: modelData
                                selected: DictationModel.activationMode === modelData
                                onAction: DictationModel.activationMode = modelData
                                onActiveFocusChanged: if (activeFocus) scroller.reveal(this)
                            }
                        }
                    }

                    Divider {}

                    Item {
                        width: parent.width
                        height: Math.max(shortcutTexts.implicitHeight, 32)

                        Column {
                            id: shortcutTexts

                            anchors.left: parent.left
                            anchors.right: recorder.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: OrivoxTheme.spacingXXS

                            PlainText {
                                text: qsTr("Shortcut")
                                font.family: OrivoxFonts.system
                                font.pointSize: OrivoxTheme.body
                                font.weight: Font.DemiBold
                                color: OrivoxTheme.textPrimary
                            }
                            Caption {
                                // A stored shortcut the recorder refuses is not used: the
                                // caption says it must be changed.
                                readonly property string refusal: StoredShortcut.refusal

                                objectName: "shortcutCaption"
                                text: refusal !== "" ? refusal
                                                     : KeyRoutes.desktopBindsShortcut
                                                       ? qsTr("Use a key held with Ctrl, Alt, Shift or Super")
                                                       : qsTr("Use Fn alone, a function key, or a key with modifiers")
                                color: refusal !== "" ? OrivoxTheme.orange : OrivoxTheme.textSecondary
                            }
                        }

                        ShortcutRecorderControl {
                            id: recorder

                            objectName: "shortcutRecorder"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 122
                            height: 32
                            shortcutName: DictationModel.shortcutName
                            // The key monitor leaves the shortcut alone while a new one is
                            // recorded; the recorded one is stored and used at once.
                            onCaptureStateChange: capturing => AppState.isCapturingShortcut = capturing
                            onCapture: shortcut => AppState.shortcut = shortcut
                            onActiveFocusChanged: if (activeFocus) scroller.reveal(this)
                        }
                    }

                    // What the desktop granted: the route of the shortcut and the chord
                    // it bound (nothing on X11, where the shortcut simply works).
                    PlainText {
                        objectName: "shortcutRouteNote"
                        visible: text !== ""
                        width: parent.width
                        text: KeyRoutes.shortcutNote
                        wrapMode: Text.Wrap
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.footnote
                        color: OrivoxTheme.textSecondary
                    }

                    PlainText {
                        width: parent.width
                        // Where the desktop binds the shortcut, it keeps the other keys
                        // typed elsewhere to itself as well.
                        text: KeyRoutes.desktopBindsShortcut
                              ? qsTr("Press Escape in Orivox's windows to cancel. Elsewhere the desktop keeps Escape to itself: bind “orivox --cancel” to a key in its keyboard settings.")
                              : qsTr("Press Escape while listening to cancel without inserting text.")
                        wrapMode: Text.Wrap
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.footnote
                        color: OrivoxTheme.textTertiary
                    }
                }

                SettingsPanel {
                    objectName: "orivoxPanel"
                    width: parent.width
                    title: "Orivox"

                    SettingsToggle {
                        objectName: "enableToggle"
                        width: parent.width
                        title: qsTr("Enable Orivox")
                        caption: AppState.idleInstruction
                        checked: AppState.isEnabled
                        onToggled: checked => AppState.isEnabled = checked
                    }

                    Divider {}

                    SettingsToggle {
                        objectName: "intentToggle"
                        width: parent.width
                        title: qsTr("Intent Check")
                        // Its clause rules are English: for other speech it is shown off.
                        enabled: AppState.intentCheckAvailable
                        caption: AppState.intentCheckAvailable
                                 ? qsTr("Confirm the goal and requirements before anything is inserted")
                                 : SpeechTexts.intentCheckUnavailable
                        checked: AppState.intentCheckEnabled && AppState.intentCheckAvailable
                        onToggled: checked => AppState.intentCheckEnabled = checked
                    }

                    Divider {}

                    SettingsToggle {
                        objectName: "openAtLoginToggle"
                        width: parent.width
                        title: qsTr("Open at login")
                        caption: SettingsActions.openAtLoginError.length > 0
                                 ? SettingsActions.openAtLoginError
                                 : qsTr("Start Orivox in the background when you log in")
                        checked: SettingsActions.openAtLogin
                        onToggled: checked => SettingsActions.openAtLogin = checked
                    }

                    Divider {}

                    Item {
                        width: parent.width
                        height: engineTexts.implicitHeight

                        Column {
                            id: engineTexts

                            anchors.left: parent.left
                            anchors.right: badge.left
                            anchors.rightMargin: 12
                            spacing: OrivoxTheme.spacingXS

                            PlainText {
                                text: qsTr("Transcription engine")
                                font.family: OrivoxFonts.system
                                font.pointSize: OrivoxTheme.body
                                color: OrivoxTheme.textPrimary
                            }
                            Caption {
                                text: qsTr("Streams active dictation using your own account")
                            }
                        }
                        PlainText {
                            id: badge

                            objectName: "engineBadge"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Deepgram BYOK")
                            font.family: OrivoxFonts.system
                            font.pointSize: OrivoxTheme.footnote
                            font.weight: Font.DemiBold
                            color: SettingsTexts.badgeColor(view.hasKey)
                        }
                    }
                }

                SpeechPanel {
                    objectName: "speechPanel"
                    width: parent.width
                    onFocusedItem: item => scroller.reveal(item)
                }

                SettingsPanel {
                    objectName: "historyPanel"
                    width: parent.width
                    title: qsTr("History and Sounds")

                    SettingsToggle {
                        objectName: "keepHistoryToggle"
                        width: parent.width
                        title: qsTr("Keep History")
                        caption: qsTr("Keep your last 200 dictations on this computer, so no words are lost")
                        checked: AppState.keepHistory
                        onToggled: checked => AppState.keepHistory = checked
                    }

                    Divider {}

                    SettingsToggle {
                        objectName: "playSoundsToggle"
                        width: parent.width
                        title: qsTr("Sound Cues")
                        caption: qsTr("A short sound from your desktop’s theme when listening starts, when the text is inserted and when something fails")
                        checked: AppState.playSounds
                        onToggled: checked => AppState.playSounds = checked
                    }

                    Divider {}

                    SettingsToggle {
                        objectName: "restoreClipboardToggle"
                        width: parent.width
                        title: qsTr("Restore Clipboard")
                        caption: qsTr("Put back what the clipboard held once the text is pasted. A paste that fails leaves the text there")
                        checked: AppState.restoreClipboard
                        onToggled: checked => AppState.restoreClipboard = checked
                    }

                    Divider {}

                    Item {
                        width: parent.width
                        height: Math.max(clearTexts.implicitHeight, clearButton.implicitHeight)

                        Column {
                            id: clearTexts

                            anchors.left: parent.left
                            anchors.right: clearButton.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: OrivoxTheme.spacingXS

                            PlainText {
                                text: qsTr("Dictation history")
                                font.family: OrivoxFonts.system
                                font.pointSize: OrivoxTheme.body
                                color: OrivoxTheme.textPrimary
                            }
                            Caption {
                                objectName: "historyCount"
                                text: historyCount.totalCount === 1 ? "1 dictation kept"
                                      : historyCount.totalCount + " dictations kept"
                            }
                        }
                        OrivoxButton {
                            id: clearButton

                            objectName: "clearHistoryButton"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Clear History")
                            enabled: historyCount.totalCount > 0
                            onClicked: AppState.clearHistory()
                        }
                        DictationHistoryModel {
                            id: historyCount

                            history: AppState.history
                        }
                    }
                }

                SettingsPanel {
                    objectName: "keyPanel"
                    width: parent.width
                    title: qsTr("Deepgram API Key")

                    TextField {
                        id: keyField

                        objectName: "keyField"
                        width: parent.width
                        implicitHeight: 30
                        echoMode: TextInput.Password
                        placeholderText: qsTr("Paste a new API key")
                        placeholderTextColor: OrivoxTheme.textTertiary
                        color: OrivoxTheme.textPrimary
                        selectionColor: OrivoxPalette.accent
                        selectedTextColor: OrivoxTheme.textPrimary
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.body
                        leftPadding: 10
                        rightPadding: 10
                        // Never offered to an input method's history or prediction.
                        inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData |
                                          Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        Accessible.name: qsTr("Deepgram API key")
                        onAccepted: view.saveAPIKey()
                        onActiveFocusChanged: if (activeFocus) scroller.reveal(this)

                        background: Rectangle {
                            radius: OrivoxTheme.radiusS
                            color: OrivoxTheme.withOpacity(OrivoxPalette.surfaceRaised, 1.0)
                            border.color: keyField.activeFocus ? OrivoxPalette.accent
                                                               : OrivoxTheme.withOpacity(
                                                                     OrivoxTheme.textPrimary, 0.14)
                            border.width: 1
                            antialiasing: true
                        }
                    }

                    Item {
                        width: parent.width
                        height: Math.max(keyButton.implicitHeight, keyStatus.implicitHeight)

                        Row {
                            id: keyStatus

                            objectName: "keyStatus"
                            readonly property string text: SettingsTexts.keyStatusText(
                                                               view.hasKey, view.keyMessage,
                                                               AppState.keyringProblem)
                            readonly property color tint: SettingsTexts.keyStatusColor(
                                                              view.hasKey, view.keyFailed)

                            anchors.left: parent.left
                            anchors.right: buttons.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: OrivoxTheme.spacingS
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text

                            Symbol {
                                objectName: "keyStatusSymbol"
                                anchors.verticalCenter: parent.verticalCenter
                                name: SettingsTexts.keyStatusSymbol(view.hasKey, view.keyFailed)
                                size: 13
                                color: keyStatus.tint
                            }
                            PlainText {
                                objectName: "keyStatusText"
                                width: keyStatus.width - 18
                                anchors.verticalCenter: parent.verticalCenter
                                text: keyStatus.text
                                wrapMode: Text.Wrap
                                font.family: OrivoxFonts.system
                                font.pointSize: OrivoxTheme.footnote
                                color: keyStatus.tint
                            }
                        }

                        Row {
                            id: buttons

                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8

                            OrivoxButton {
                                objectName: "removeButton"
                                anchors.verticalCenter: parent.verticalCenter
                                flat: true
                                horizontalPadding: 6
                                text: qsTr("Remove")
                                visible: view.hasKey
                                onClicked: view.removeAPIKey()
                            }
                            OrivoxButton {
                                id: keyButton

                                objectName: "keyButton"
                                text: SettingsTexts.keyButtonTitle(view.hasKey)
                                enabled: SettingsTexts.canSaveKey(view.deepgramAPIKey)
                                onClicked: view.saveAPIKey()
                            }
                        }
                    }
                }

                SettingsPanel {
                    objectName: "permissionsPanel"
                    width: parent.width
                    title: qsTr("Permissions")

                    PermissionRow {
                        objectName: "microphoneRow"
                        width: parent.width
                        title: qsTr("Microphone")
                        detail: qsTr("Captures audio only during an active dictation.")
                        isGranted: PermissionChecks.microphoneGranted
                        guidance: PermissionChecks.microphoneGuidance
                        onAction: SettingsActions.requestMicrophone()
                    }

                    Divider {}

                    PermissionRow {
                        objectName: "accessibilityRow"
                        width: parent.width
                        title: qsTr("Accessibility")
                        detail: KeyRoutes.accessibilityDetail
                        isGranted: PermissionChecks.accessibilityGranted
                        guidance: PermissionChecks.accessibilityGuidance
                        onAction: SettingsActions.requestAccessibility()
                    }
                }

                Row {
                    objectName: "footer"
                    x: 4
                    width: parent.width - 8
                    spacing: 6

                    Symbol {
                        name: "lock.shield.fill"
                        size: 13
                        color: OrivoxPalette.accentBright
                    }
                    PlainText {
                        width: parent.width - 19
                        text: SettingsTexts.footer
                        wrapMode: Text.Wrap
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.footnote
                        color: OrivoxTheme.textSecondary
                    }
                }
            }
        }
    }
}

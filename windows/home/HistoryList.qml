pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Orivox.Brand
import Orivox.Windows

// The history under the practice area: what was dictated, newest first, each with its time,
// how it ended and a Copy button, searchable by its words. A long entry shows three lines
// until "Show all" opens it. The list is the model's (DictationHistoryModel or any model
// with the roles text, timeText, outcome and problem); `keeping` false says history is off.
Column {
    id: list

    required property var model
    required property bool keeping
    // Entries kept, whatever the search shows.
    required property int totalCount

    signal copyRequested(int row)
    signal searchChanged(string text)

    spacing: OrivoxTheme.spacingM

    Item {
        width: parent.width
        height: Math.max(title.implicitHeight, search.implicitHeight)

        PlainText {
            id: title

            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("History")
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.callout
            font.weight: Font.DemiBold
            color: OrivoxTheme.textPrimary
        }

        TextField {
            id: search

            objectName: "historySearch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(260, parent.width - title.implicitWidth - 20)
            implicitHeight: 28
            visible: list.totalCount > 0
            placeholderText: qsTr("Search dictations")
            placeholderTextColor: OrivoxTheme.textTertiary
            color: OrivoxTheme.textPrimary
            selectionColor: OrivoxPalette.accent
            selectedTextColor: OrivoxTheme.textPrimary
            font.family: OrivoxFonts.system
            font.pointSize: OrivoxTheme.footnote
            leftPadding: 10
            rightPadding: 10
            Accessible.name: qsTr("Search dictations")
            onTextChanged: list.searchChanged(text)

            background: Rectangle {
                radius: OrivoxTheme.radiusS
                color: OrivoxTheme.withOpacity(OrivoxPalette.surfaceRaised, 1.0)
                border.color: search.activeFocus ? OrivoxPalette.accent
                                                 : OrivoxTheme.withOpacity(OrivoxTheme.textPrimary,
                                                                            0.14)
                border.width: 1
                antialiasing: true
            }
        }
    }

    PlainText {
        objectName: "historyEmpty"
        width: parent.width
        visible: entries.count === 0
        wrapMode: Text.Wrap
        text: !list.keeping && list.totalCount === 0
              ? qsTr("History is off. Turn on “Keep History” in Settings to keep what you dictate.")
              : list.totalCount === 0 ? qsTr("What you dictate shows up here, so no words are lost.")
              : qsTr("No dictation holds these words.")
        font.family: OrivoxFonts.system
        font.pointSize: OrivoxTheme.footnote
        color: OrivoxTheme.textTertiary
    }

    Repeater {
        id: entries

        model: list.model

        delegate: Rectangle {
            id: entry

            required property int index
            required property string text
            required property string timeText
            required property string outcome
            required property bool problem
            property bool expanded: false

            objectName: "historyEntry"
            width: list.width
            height: body.implicitHeight + 2 * 12
            radius: OrivoxTheme.radiusL
            color: OrivoxTheme.withOpacity(OrivoxTheme.textPrimary, 0.035)
            border.color: OrivoxTheme.withOpacity(OrivoxTheme.textPrimary, 0.06)
            border.width: 1
            antialiasing: true

            Column {
                id: body

                x: 14
                y: 12
                width: parent.width - 28
                spacing: OrivoxTheme.spacingXS

                Item {
                    width: parent.width
                    height: Math.max(meta.implicitHeight, buttons.implicitHeight)

                    Row {
                        id: meta

                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: OrivoxTheme.spacingS

                        PlainText {
                            objectName: "historyTime"
                            text: entry.timeText
                            font.family: OrivoxFonts.system
                            font.pointSize: OrivoxTheme.captionSmall
                            color: OrivoxTheme.textTertiary
                        }
                        PlainText {
                            objectName: "historyOutcome"
                            text: entry.outcome
                            font.family: OrivoxFonts.system
                            font.pointSize: OrivoxTheme.captionSmall
                            font.weight: Font.DemiBold
                            color: entry.problem ? OrivoxTheme.orange : OrivoxPalette.success
                        }
                    }

                    Row {
                        id: buttons

                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: OrivoxTheme.spacingXS

                        OrivoxButton {
                            objectName: "historyExpand"
                            flat: true
                            focusPolicy: Qt.TabFocus
                            font.pointSize: OrivoxTheme.captionSmall
                            font.weight: Font.Medium
                            visible: words.truncated || entry.expanded
                            text: entry.expanded ? qsTr("Show less") : qsTr("Show all")
                            onClicked: entry.expanded = !entry.expanded
                        }
                        OrivoxButton {
                            objectName: "historyCopy"
                            flat: true
                            focusPolicy: Qt.TabFocus
                            font.pointSize: OrivoxTheme.captionSmall
                            font.weight: Font.Medium
                            text: qsTr("Copy")
                            onClicked: list.copyRequested(entry.index)
                        }
                    }
                }

                PlainText {
                    id: words

                    objectName: "historyText"
                    width: parent.width
                    text: entry.text
                    wrapMode: Text.Wrap
                    maximumLineCount: entry.expanded ? 100000 : 3
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    font.family: OrivoxFonts.system
                    font.pointSize: OrivoxTheme.bodySmall
                    color: OrivoxTheme.textPrimary
                }
            }
        }
    }
}

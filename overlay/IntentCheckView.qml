pragma ComponentBehavior: Bound

import QtQuick
import Orivox.Brand
import Orivox.Overlay

// The intent check card: what the dictation was understood as (the goal, up to three
// requirements, a possible gap) and how to confirm or cancel. 472 points wide inside a
// 10-point margin (492 in all); as tall as its content. Display only. Screen readers see one
// group named "Intent check" holding the texts.
Item {
    id: view

    required property string goal
    required property list<string> requirements
    // Empty when there is none.
    required property string potentialGap
    // The dictation shortcut's display name, shown on the first key cap.
    required property string shortcut

    readonly property real cardWidth: 472
    readonly property real inset: 10

    implicitWidth: cardWidth + 2 * inset
    implicitHeight: card.height + 2 * inset
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Intent check")

    Rectangle {
        id: card

        objectName: "intentCard"
        x: view.inset
        y: view.inset
        width: view.cardWidth
        height: rows.implicitHeight
        radius: 18
        color: OrivoxTheme.withOpacity(OrivoxPalette.background, 0.98)
        antialiasing: true

        // The rim over the background (a Rectangle's own border would replace it).
        Rectangle {
            anchors.fill: parent
            z: 1
            radius: parent.radius
            color: "transparent"
            border.color: Qt.rgba(1, 1, 1, 0.12)
            border.width: 0.7
            antialiasing: true
        }

        Column {
            id: rows

            width: parent.width

            // Header: the caption and the question, the bubble symbol at the end.
            Item {
                objectName: "cardHeader"
                width: parent.width
                height: Math.max(headerTexts.implicitHeight, headerSymbol.height) + 36

                Column {
                    id: headerTexts

                    x: 18
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 36 - 12 - headerSymbol.width
                    spacing: OrivoxTheme.spacingXS

                    PlainText {
                        text: qsTr("INTENT CHECK")
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font.family: OrivoxFonts.monospaced
                        font.pointSize: OrivoxTheme.captionSmall
                        font.weight: Font.DemiBold
                        font.letterSpacing: 1.1
                        color: OrivoxPalette.accentBright
                    }

                    PlainText {
                        width: parent.width
                        text: qsTr("Is this what you want the agent to do?")
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font.family: OrivoxFonts.system
                        font.pointSize: OrivoxTheme.title3
                        font.weight: Font.DemiBold
                        color: OrivoxTheme.textPrimary
                        wrapMode: Text.Wrap
                    }
                }

                Symbol {
                    id: headerSymbol

                    anchors.right: parent.right
                    anchors.rightMargin: 18
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.message"
                    size: 18
                    color: OrivoxTheme.textSecondary
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Qt.rgba(1, 1, 1, 0.08)
            }

            // Content: the goal, the requirements, the gap.
            Item {
                width: parent.width
                height: content.implicitHeight + 36

                Column {
                    id: content

                    x: 18
                    y: 18
                    width: parent.width - 36
                    spacing: OrivoxTheme.spacingXXL

                    IntentSection {
                        objectName: "goalSection"
                        width: parent.width
                        label: qsTr("GOAL")
                        text: view.goal
                    }

                    Column {
                        objectName: "requirementsBlock"
                        visible: view.requirements.length > 0
                        width: parent.width
                        spacing: 8

                        SectionCaption {
                            text: qsTr("REQUIREMENTS")
                        }

                        Column {
                            width: parent.width
                            spacing: OrivoxTheme.spacingM

                            Repeater {
                                model: OverlayTexts.shownRequirements(view.requirements)

                                // A dot sitting on the text's first baseline, then the text,
                                // cut after two lines.
                                Item {
                                    id: requirement

                                    required property string modelData

                                    width: parent.width
                                    height: requirementText.height

                                    Rectangle {
                                        y: requirementText.baselineOffset - height
                                        width: 4
                                        height: 4
                                        radius: 2
                                        color: OrivoxTheme.textSecondary
                                        antialiasing: true
                                    }

                                    PlainText {
                                        id: requirementText

                                        objectName: "requirementText"
                                        x: 12
                                        width: parent.width - x
                                        text: requirement.modelData
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        font.family: OrivoxFonts.system
                                        font.pointSize: OrivoxTheme.bodySmall
                                        color: OrivoxTheme.withOpacity(OrivoxTheme.textPrimary, 0.9)
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                    }
                                }
                            }

                            PlainText {
                                objectName: "moreRequirements"
                                visible: text !== ""
                                text: OverlayTexts.moreRequirementsLine(view.requirements.length)
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.family: OrivoxFonts.system
                                font.pointSize: OrivoxTheme.caption
                                font.weight: Font.Medium
                                color: OrivoxTheme.textTertiary
                            }
                        }
                    }

                    Rectangle {
                        objectName: "gapBox"
                        visible: view.potentialGap !== ""
                        width: parent.width
                        height: gapRow.implicitHeight + 22
                        radius: 10
                        color: OrivoxTheme.withOpacity(OrivoxTheme.orange, 0.07)
                        antialiasing: true

                        Row {
                            id: gapRow

                            x: 11
                            y: 11
                            width: parent.width - 22
                            spacing: 9

                            Symbol {
                                id: gapSymbol

                                name: "questionmark.circle"
                                size: 14
                                color: OrivoxTheme.withOpacity(OrivoxTheme.orange, 0.85)
                            }

                            Column {
                                width: parent.width - gapSymbol.width - parent.spacing
                                spacing: OrivoxTheme.spacingXS

                                SectionCaption {
                                    text: qsTr("POSSIBLE GAP")
                                }

                                PlainText {
                                    objectName: "gapText"
                                    width: parent.width
                                    text: view.potentialGap
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    font.family: OrivoxFonts.system
                                    font.pointSize: OrivoxTheme.callout
                                    color: OrivoxTheme.textSecondary
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Qt.rgba(1, 1, 1, 0.08)
            }

            // Footer: the two keys, and the promise that nothing happens without them.
            Item {
                width: parent.width
                height: 50

                ShortcutHint {
                    id: insertHint

                    objectName: "insertHint"
                    x: 18
                    anchors.verticalCenter: parent.verticalCenter
                    key: view.shortcut
                    action: qsTr("Insert")
                }

                ShortcutHint {
                    id: cancelHint

                    objectName: "cancelHint"
                    x: insertHint.x + insertHint.width + 18
                    anchors.verticalCenter: parent.verticalCenter
                    key: "Esc"
                    action: qsTr("Cancel")
                }

                PlainText {
                    anchors.right: parent.right
                    anchors.rightMargin: 18
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth,
                                    Math.max(0, parent.width - 18 - cancelHint.x - cancelHint.width - 18))
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                    text: qsTr("Nothing is inserted until you confirm")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.family: OrivoxFonts.system
                    font.pointSize: OrivoxTheme.caption
                    color: OrivoxTheme.textTertiary
                }
            }
        }
    }
}

import QtQuick

// The text type every Orivox view uses. It shows what it is given as it stands: a transcript,
// an error from the speech service or the keyring, a setting or anything the user typed may
// hold "<img src=…>", "<font size=6>" or "&amp;", and Text's own default (AutoText) would take
// such a text for rich text, fetch the picture from that address and draw the markup. A view
// that wants markup of its own sets textFormat itself, for texts it wrote.
Text {
    textFormat: Text.PlainText
}

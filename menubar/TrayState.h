#pragma once

#include <QByteArray>
#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QString>

namespace orivox::menubar {

// One item of the tray's menu as a panel is told of it: plain values, copied from the QMenu
// on the main thread, so the bus thread never touches a widget.
struct TrayMenuEntry {
    int id = 0; // dbusmenu's id: the item's place in the menu, from 1 (0 is the menu itself)
    bool separator = false;
    QString label;
    bool enabled = true;
    bool visible = true;
    bool checkable = false;
    bool checked = false;
    QKeySequence shortcut;
    QByteArray iconPng; // 16 px, as dbusmenu's icon-data; empty for none

    friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};

// What the tray item shows: its icon (one image per size, ARGB32), the name an icon theme
// knows it by (may be empty), title and tooltip. `iconKey` names the icon: the same key
// means the same images, so the bus thread marshals each icon once.
struct TrayItemState {
    int iconKey = -1;
    QList<QImage> pixmaps;
    QString iconName;
    QString title;
    QString toolTip;
};

} // namespace orivox::menubar

#pragma once

#include <QIcon>
#include <QString>

namespace orivox::menubar {

// The icon theme's name of Orivox's symbol, as `cmake --install` and
// scripts/install-desktop-entry put it into hicolor.
inline const QString themeIconName = QStringLiteral("app.orivox.Orivox-symbolic");

// `drawn` with an icon theme's name besides, where the theme has an icon of that name: a
// StatusNotifierItem host that looks icons up in the theme gets the name (IconName), one
// that does not, and the XEmbed tray, still get the drawn pixmaps. Where the theme lacks
// it, `drawn` as it is (a name no theme knows would show as a missing icon).
[[nodiscard]] QIcon withThemeName(const QIcon& drawn, const QString& name);

} // namespace orivox::menubar

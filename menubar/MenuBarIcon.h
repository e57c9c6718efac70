#pragma once

#include "core/AppState.h"

#include <QColor>
#include <QIcon>
#include <QLatin1String>

#include <span>

namespace orivox {

// The symbol the tray item shows in a phase: an outlined waveform at rest, a filled one
// while listening, and one symbol each for working, reviewing, inserted and failed.
[[nodiscard]] QLatin1String menuBarSymbol(DictationPhase::Kind phase);

namespace menubar {

// The colour the tray symbols are painted in: light, for the dark panels most desktops have.
// A tray icon has no template rendering that would follow the panel.
[[nodiscard]] QColor iconColor();

// The square sizes the icon is drawn at, smallest first: what panels ask for (16 to 48 px,
// 22 and 24 the common ones). A panel that wants another size gets the nearest one scaled.
[[nodiscard]] std::span<const int> iconSizes();

// A symbol of the symbol table drawn crisply at each of iconSizes().
[[nodiscard]] QIcon symbolIcon(QStringView name);

// The tray icon of a phase: its symbol as symbolIcon() draws it.
[[nodiscard]] QIcon iconFor(DictationPhase::Kind phase);

} // namespace menubar
} // namespace orivox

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
// The dark rim drawn around the symbols, so they read on a light panel too.
[[nodiscard]] QColor outlineColor();

// The square sizes the icon is drawn at, smallest first: what panels ask for (16 to 48 px,
// 22 and 24 the common ones). A panel that wants another size gets the nearest one scaled.
[[nodiscard]] std::span<const int> iconSizes();

// A symbol drawn crisply at one of iconSizes(), in iconColor(), without its rim.
[[nodiscard]] QImage glyph(QStringView name, int size);

// A symbol of the symbol table drawn crisply at each of iconSizes(), with a dark rim.
[[nodiscard]] QIcon symbolIcon(QStringView name);

// The tray icon of a phase: its symbol as symbolIcon() draws it.
[[nodiscard]] QIcon iconFor(DictationPhase::Kind phase);

// What the tray icon's tooltip says in a phase: "Orivox — Listening".
[[nodiscard]] QString toolTipFor(DictationPhase::Kind phase);

} // namespace menubar
} // namespace orivox

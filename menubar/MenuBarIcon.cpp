#include "MenuBarIcon.h"

#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/Symbols.h"

#include <QPixmap>

#include <array>

namespace orivox {

using namespace Qt::Literals::StringLiterals;

QLatin1String menuBarSymbol(DictationPhase::Kind phase) {
    using Kind = DictationPhase::Kind;
    switch (phase) {
    case Kind::idle: return "waveform.circle"_L1;
    case Kind::listening: return "waveform.circle.fill"_L1;
    case Kind::processing: return "ellipsis.circle.fill"_L1;
    case Kind::reviewing: return "checkmark.message.fill"_L1;
    case Kind::success: return "checkmark.circle.fill"_L1;
    case Kind::failure: return "exclamationmark.circle.fill"_L1;
    }
    return "waveform.circle"_L1;
}

namespace menubar {

namespace {
constexpr std::array sizes{16, 22, 24, 32, 48};
} // namespace

QColor iconColor() {
    return OrivoxPalette::orbPearl();
}

std::span<const int> iconSizes() {
    return sizes;
}

QIcon symbolIcon(QStringView name) {
    // Each size drawn from the outline, not one bitmap scaled: at 16 px a scaled-down 48 px
    // waveform loses its bars in the blur.
    QIcon icon;
    for (const int size : sizes) {
        icon.addPixmap(QPixmap::fromImage(symbols::image(name, size, iconColor())));
    }
    return icon;
}

QIcon iconFor(DictationPhase::Kind phase) {
    return symbolIcon(QString(menuBarSymbol(phase)));
}

} // namespace menubar
} // namespace orivox

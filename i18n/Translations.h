#pragma once

class QCoreApplication;

namespace orivox::i18n {

// Installs the translation the environment asks for into `app`. Orivox ships in English, the
// language its texts are written in, so by default nothing is installed. With
// ORIVOX_PSEUDO_TRANSLATION=1 every text is replaced by its pseudo-translation (accented and
// about 40 % longer, between brackets), which shows on screen any text that does not go
// through tr()/qsTr() and any label too narrow for a longer language. Call it once, after
// the application object exists and before any text is shown.
void install(QCoreApplication& app);

// Whether the pseudo-translation is in use.
[[nodiscard]] bool pseudoTranslationActive();

} // namespace orivox::i18n

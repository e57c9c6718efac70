#pragma once

#include <QString>
#include <QStringList>

namespace orivox {

// What a dictation asks the speech service for beyond the fixed query.
struct SpeechStreamOptions {
    // The service's language code ("en-US", "es", "multi", …).
    QString language = QStringLiteral("en-US");
    // Terms to favour, one "keyterm" query item each, in order.
    QStringList keyterms;
};

} // namespace orivox

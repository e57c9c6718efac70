#pragma once

#include "IntentCheck.h"

namespace orivox::IntentCheckBuilder {

inline const QString shortTranscriptRemark =
    QStringLiteral("The desired outcome may need one more detail.");
inline const QString vaguePhraseRemark = QStringLiteral("One part sounds open to interpretation.");

// Restates a transcript as a goal (its first clause), requirements (the clauses after
// it) and a possible gap. Pure text processing: no state, no failures. Holds none of the
// characters a paste leaves out (controls, bidirectional overrides), so the card shows
// exactly what confirming pastes.
[[nodiscard]] IntentCheck build(const QString& transcript);

} // namespace orivox::IntentCheckBuilder

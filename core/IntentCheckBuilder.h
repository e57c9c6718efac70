#pragma once

#include "IntentCheck.h"

namespace orivox::IntentCheckBuilder {

inline const QString shortTranscriptRemark =
    QStringLiteral("The desired outcome may need one more detail.");
inline const QString vaguePhraseRemark = QStringLiteral("One part sounds open to interpretation.");

// Restates a transcript as a goal (its first clause), requirements (the clauses after
// it) and a possible gap. Pure text processing: no state, no failures.
[[nodiscard]] IntentCheck build(const QString& transcript);

} // namespace orivox::IntentCheckBuilder

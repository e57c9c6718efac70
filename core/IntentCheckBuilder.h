#pragma once

#include "IntentCheck.h"

#include <QCoreApplication>

namespace orivox::IntentCheckBuilder {

[[nodiscard]] inline QString shortTranscriptRemark() {
    return QCoreApplication::translate("IntentCheck",
                                       "The desired outcome may need one more detail.");
}
[[nodiscard]] inline QString vaguePhraseRemark() {
    return QCoreApplication::translate("IntentCheck", "One part sounds open to interpretation.");
}

// Restates a transcript as a goal (its first clause), requirements (the clauses after
// it) and a possible gap. Pure text processing: no state, no failures. Holds none of the
// characters a paste leaves out (controls, bidirectional overrides), so the card shows
// exactly what confirming pastes.
[[nodiscard]] IntentCheck build(const QString& transcript);

} // namespace orivox::IntentCheckBuilder

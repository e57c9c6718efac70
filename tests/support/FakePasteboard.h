#pragma once

#include "platform/keys/Pasteboard.h"

#include <QStringList>
#include <optional>

namespace orivox::test {

// A clipboard in memory: what it holds now, as plain text or other types, and the
// calls made on it in order.
class FakePasteboard final : public platform::Pasteboard {
public:
    void clearContents() override {
        calls.append(QStringLiteral("clear"));
        string.reset();
        otherTypes.clear();
    }
    void setString(const QString& text) override {
        calls.append(QStringLiteral("setString"));
        string = text;
    }
    void setSelectionString(const QString& text) override {
        calls.append(QStringLiteral("setSelectionString"));
        selection = text;
    }

    std::optional<QString> string;
    // Types other than plain text a test says the clipboard held (images, rich text…).
    QStringList otherTypes;
    std::optional<QString> selection;
    QStringList calls;
};

} // namespace orivox::test

#pragma once

#include "platform/keys/Pasteboard.h"

#include <QMimeData>
#include <QStringList>
#include <functional>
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
        ++changes;
    }
    void setString(const QString& text) override {
        calls.append(QStringLiteral("setString"));
        string = text;
        ++changes;
    }
    void setSelectionString(const QString& text) override {
        calls.append(QStringLiteral("setSelectionString"));
        selection = text;
    }
    std::unique_ptr<QMimeData> contents() override {
        calls.append(QStringLiteral("contents"));
        if (!string && otherTypes.isEmpty()) {
            return nullptr;
        }
        auto copy = std::make_unique<QMimeData>();
        if (string) {
            copy->setText(*string);
        }
        for (const QString& type : std::as_const(otherTypes)) {
            copy->setData(type, type.toUtf8());
        }
        return copy;
    }
    void setContents(const QMimeData& contents) override {
        calls.append(QStringLiteral("setContents"));
        string.reset();
        otherTypes.clear();
        for (const QString& type : contents.formats()) {
            if (type == QStringLiteral("text/plain")) {
                string = contents.text();
            } else {
                otherTypes.append(type);
            }
        }
        ++changes;
    }
    [[nodiscard]] quint64 changeCount() const override { return changes; }
    void onNextRead(std::function<void()> handler) override { readHandler = std::move(handler); }

    // What another application does: read what we offer, or take the clipboard.
    void readByTarget() {
        if (auto handler = std::exchange(readHandler, {})) {
            handler();
        }
    }
    void takenByOther(const QString& text) {
        string = text;
        otherTypes.clear();
        ++changes;
    }

    std::optional<QString> string;
    // Types other than plain text a test says the clipboard held (images, rich text…).
    QStringList otherTypes;
    std::optional<QString> selection;
    QStringList calls;
    quint64 changes = 0;
    std::function<void()> readHandler;
};

} // namespace orivox::test

/*
 * Keeps settings in a map that tests can also fill or read directly, without going through set()
 * and its write count.
 */
#pragma once

#include "platform/DefaultsStore.h"

#include <QMap>

namespace orivox::test {

// An in-memory defaults store that counts writes.
class FakeDefaultsStore final : public platform::DefaultsStore {
public:
    std::optional<Value> object(const QString& key) const override {
        auto it = values.constFind(key);
        if (it == values.cend()) {
            return std::nullopt;
        }
        return *it;
    }
    void set(const QString& key, const Value& value) override {
        values.insert(key, value);
        // Storing an equal value again still counts as a write.
        ++writes;
    }

    QMap<QString, Value> values;
    int writes = 0;
};

} // namespace orivox::test

/*
 * Answers each permission query from a public status field that a test can change at any time, so
 * the next query sees the new value, and counts the query.
 */
#pragma once

#include "platform/Permissions.h"

namespace orivox::test {

// Permissions a test grants or withholds; counts how often each was asked.
class FakePermissions final : public platform::Permissions {
public:
    platform::PermissionStatus microphone() override {
        ++microphoneChecks;
        return microphoneStatus;
    }
    platform::PermissionStatus accessibility() override {
        ++accessibilityChecks;
        return accessibilityStatus;
    }

    platform::PermissionStatus functionKey() override {
        ++functionKeyChecks;
        return functionKeyStatus;
    }

    void grantAll() {
        // The counters keep their values. All three statuses start out like this, so the call
        // matters only after a test has changed one.
        microphoneStatus = {true, {}};
        accessibilityStatus = {true, {}};
        functionKeyStatus = {true, {}};
    }

    platform::PermissionStatus microphoneStatus{true, {}};
    platform::PermissionStatus accessibilityStatus{true, {}};
    platform::PermissionStatus functionKeyStatus{true, {}};
    int microphoneChecks = 0;
    int accessibilityChecks = 0;
    int functionKeyChecks = 0;
};

} // namespace orivox::test

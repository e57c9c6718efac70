#pragma once

#include "platform/EventSounds.h"

#include <QStringList>

namespace orivox::test {

// Remembers the sounds it was asked for, in order.
class FakeEventSounds final : public platform::EventSounds {
public:
    void prepare() override { ++prepared; }
    void play(const QString& eventId) override { played.append(eventId); }

    int prepared = 0;
    QStringList played;
};

} // namespace orivox::test

#pragma once

#include <QObject>

namespace orivox {

// The five smoothed numbers the voice visuals draw from.
struct WaveformFrame {
    Q_GADGET
    Q_PROPERTY(double level MEMBER level)
    Q_PROPERTY(double calmLevel MEMBER calmLevel)
    Q_PROPERTY(double voiceActivity MEMBER voiceActivity)
    Q_PROPERTY(double speechPulse MEMBER speechPulse)
    Q_PROPERTY(double motionPhase MEMBER motionPhase)

public:
    double level = 0;         // 0…1, fast-following mapped input
    double calmLevel = 0;     // 0…1, slow-following copy of level
    double voiceActivity = 0; // 0…1, how clearly the level is above the noise floor
    double speechPulse = 0;   // 0…1, how far the input jumps above the recent level
    double motionPhase = 0;   // radians, 0 … about 8π

    friend bool operator==(const WaveformFrame&, const WaveformFrame&) = default;
};

// Turns the stream of microphone levels into a few smoothed values for the voice
// visuals. Everything rises fast and falls slowly, so the visuals jump with speech and
// relax in pauses. Main thread only.
class WaveformState : public QObject {
    Q_OBJECT
    Q_PROPERTY(orivox::WaveformFrame frame READ frame NOTIFY frameChanged)

public:
    using Frame = WaveformFrame;
    using QObject::QObject;

    [[nodiscard]] const Frame& frame() const { return m_frame; }
    // Used by the controller for its resets to the all-zero frame.
    void setFrame(const Frame& frame);

    // Takes one input level (expected in 0…1) and updates the frame.
    void push(double x);

Q_SIGNALS:
    void frameChanged();

private:
    Frame m_frame;
};

} // namespace orivox

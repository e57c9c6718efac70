#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace orivox::test {

// The test desktop's virtual microphone (scripts/with-test-env): the null sink "vmic",
// recorded through the remapped default source "vmic_src". Lets a test play into it, pull
// it out and stop the audio server, and puts everything back as the desktop had it.
//
// A null sink with nothing playing renders in 2-second blocks, so the first capture would
// wait up to 2 s for its first buffer; a silent low-latency stream keeps it rendering the
// way a real microphone delivers. wake() starts that stream and waits until it took effect.
class VirtualMicrophone {
public:
    VirtualMicrophone();
    ~VirtualMicrophone();
    VirtualMicrophone(const VirtualMicrophone&) = delete;
    VirtualMicrophone& operator=(const VirtualMicrophone&) = delete;

    // Server running, suspend-on-idle unloaded, vmic and vmic_src loaded, vmic_src the
    // default source, the keep-alive stream playing. False when that could not be done.
    [[nodiscard]] bool restore();

    // Plays a sound file into the microphone; returns when it has been played.
    [[nodiscard]] bool play(const QString& file);

    // Makes a second virtual microphone running at `rate` Hz (stereo) the default source,
    // kept rendering like the first; restore() goes back to vmic_src.
    [[nodiscard]] bool useRate(int rate);

    // Suspends or resumes the default source: it stays, its recordings stay connected,
    // and nothing is recorded while it is suspended.
    [[nodiscard]] bool suspend(bool suspended);

    // Kills every recording stream whose media name is `name` (pacmd kill-source-output);
    // the number killed.
    [[nodiscard]] int killRecordings(const QString& name);

    // The audio server's process id, from its pid file (0 when none).
    [[nodiscard]] static qint64 serverPid();

    // Unloads vmic_src: the server is left with only the sink's monitor.
    [[nodiscard]] bool unplug();

    // Asks the audio server to exit and waits until it has.
    [[nodiscard]] bool stopServer();

    [[nodiscard]] static bool serverAnswers();

private:
    [[nodiscard]] bool wake();

    [[nodiscard]] static std::unique_ptr<QProcess> keepRendering(const QString& sink);

    std::unique_ptr<QProcess> m_keepAlive;
    std::unique_ptr<QProcess> m_otherKeepAlive; // of the microphone useRate() made
};

} // namespace orivox::test

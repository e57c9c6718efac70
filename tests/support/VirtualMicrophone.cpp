/*
 * Steers a PulseAudio server through its command-line tools, giving a test a microphone it can
 * feed, suspend, unplug or lose along with the server. Which modules are loaded and which source
 * is the default lives in the server and is read back by parsing pactl listings; the object itself
 * holds just the silent playback processes. restore() rebuilds the setup from whatever state it
 * finds and ends in wake(), which waits until the sink renders in short blocks. play() relies on
 * that setup being in place.
 */
#include "VirtualMicrophone.h"

#include "Process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <functional>

namespace orivox::test {

namespace {

ProcessResult pactl(const QStringList& arguments) {
    return runProcess(QStringLiteral("pactl"), arguments, {}, 5000);
}

// The short listing has tab-separated fields: index, module name, arguments. A line "23,
// module-null-sink, sink_name=vmic" yields "23". The first match wins, and an empty string means
// that no such module was listed.
QString moduleIndex(const QString& name, const QString& argumentPart = {}) {
    const auto lines =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
            .text()
            .split(QLatin1Char('\n'));
    for (const auto& line : lines) {
        const auto fields = line.split(QLatin1Char('\t'));
        // The size check also skips the empty piece that split() leaves after the last newline.
        if (fields.size() >= 2 && fields[1] == name &&
            (argumentPart.isEmpty() || line.contains(argumentPart)))
            return fields[0];
    }
    return {};
}

// The condition is tested before the deadline, so it runs at least once. Its own running time
// counts too: one that calls pactl can overrun the timeout.
bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The sink's current latency in microseconds: how long until its current block is done.
qint64 sinkLatency(const QString& sink = QStringLiteral("vmic")) {
    const QString text = pactl({QStringLiteral("list"), QStringLiteral("sinks")}).text();
    // The newline after the name makes the whole name match, so "vmic" does not find "vmic_x". The
    // lazy group then skips as few lines as it can to reach a latency.
    const auto match =
        QRegularExpression(QStringLiteral("Name: ") + QRegularExpression::escape(sink) +
                           QStringLiteral("\\n(?:.*\\n)*?\\s*Latency: (\\d+) usec"))
            .match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Leaves the pointer null, which makes the next wake() or useRate() start a new stream.
void stopProcess(std::unique_ptr<QProcess>& process) {
    if (process) {
        process->kill();
        process->waitForFinished();
        process.reset();
    }
}

} // namespace

VirtualMicrophone::VirtualMicrophone() = default;

// Modules and the default source stay as they are in the server; restore() is what resets them.
VirtualMicrophone::~VirtualMicrophone() {
    stopProcess(m_keepAlive);
    stopProcess(m_otherKeepAlive);
}

// Endless silence from /dev/zero, with 30 ms latency requested so that the sink renders in small
// blocks. A non-null result means that pacat was launched, not that its stream has reached the
// server, hence the latency wait in the callers.
std::unique_ptr<QProcess> VirtualMicrophone::keepRendering(const QString& sink) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QStringLiteral("pacat"),
                   {QStringLiteral("--playback"), QStringLiteral("--device=") + sink,
                    QStringLiteral("--latency-msec=30"), QStringLiteral("--raw"),
                    QStringLiteral("--stream-name=keep-alive"), QStringLiteral("/dev/zero")});
    if (!process->waitForStarted(5000))
        return nullptr;
    return process;
}

// A rate of 48000 gives the sink ratemic_48000 and the source ratemic_48000_src. Modules already
// loaded are reused.
bool VirtualMicrophone::useRate(int rate) {
    const QString sink = QStringLiteral("ratemic_%1").arg(rate);
    const QString source = sink + QStringLiteral("_src");
    if (moduleIndex(QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + sink)
            .isEmpty())
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=") + sink, QStringLiteral("rate=%1").arg(rate)});
    if (moduleIndex(QStringLiteral("module-remap-source"), source).isEmpty())
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("master=") + sink + QStringLiteral(".monitor"),
               QStringLiteral("source_name=") + source});
    if (!m_otherKeepAlive || m_otherKeepAlive->state() == QProcess::NotRunning)
        m_otherKeepAlive = keepRendering(sink);
    if (!m_otherKeepAlive)
        return false;
    if (pactl({QStringLiteral("set-default-source"), source}).exitCode != 0)
        return false;
    // As in wake(): the block the sink was in when the stream arrived must end first.
    return waitFor(
        [&] {
            // In microseconds: the 30 ms stream gets below 50 ms, while a 2-second block can
            // report up to 2,000,000. The -1 for a missing latency must not pass as a short one.
            const auto l = sinkLatency(sink);
            return l >= 0 && l < 50'000;
        },
        4000);
}

// Acts on whichever source is the default at the time, so after useRate() that is the second
// microphone.
bool VirtualMicrophone::suspend(bool suspended) {
    return pactl({QStringLiteral("suspend-source"), QStringLiteral("@DEFAULT_SOURCE@"),
                  suspended ? QStringLiteral("1") : QStringLiteral("0")})
               .exitCode == 0;
}

int VirtualMicrophone::killRecordings(const QString& name) {
    // "Source Output #12" … "media.name = \"Dictation\"" in the long listing.
    const QString text = pactl({QStringLiteral("list"), QStringLiteral("source-outputs")}).text();
    int killed = 0;
    const auto blocks = text.split(QStringLiteral("Source Output #"), Qt::SkipEmptyParts);
    for (const auto& block : blocks) {
        if (!block.contains(QStringLiteral("media.name = \"") + name + QStringLiteral("\"")))
            continue;
        // The split removed the "Source Output #" prefix, so the block's first line is the bare
        // index, such as "12".
        const QString index = block.section(QLatin1Char('\n'), 0, 0).trimmed();
        // pactl has no kill command; pacmd does it through the server's command line.
        if (runProcess(QStringLiteral("pacmd"), {QStringLiteral("kill-source-output"), index}, {},
                       5000)
                .exitCode == 0)
            ++killed;
    }
    return killed;
}

// Text that is not a number also gives 0.
qint64 VirtualMicrophone::serverPid() {
    QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

bool VirtualMicrophone::serverAnswers() {
    return pactl({QStringLiteral("info")}).exitCode == 0;
}

// The order matters: the server must answer before modules can be listed, and vmic must exist
// before the source that remaps its monitor. What is already loaded is kept, so this can be called
// repeatedly.
bool VirtualMicrophone::restore() {
    if (!serverAnswers()) {
        const QString log =
            qEnvironmentVariable("ORIVOX_TEST_SCRATCH") + QStringLiteral("/pulse.log");
        // The launcher's result is not used; whether the server answers within 10 s decides. The
        // idle time of -1 keeps it running without clients.
        static_cast<void>(
            runProcess(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=yes"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--log-target=file:") + log}));
        if (!waitFor(serverAnswers, 10000))
            return false;
    }
    if (!moduleIndex(QStringLiteral("module-suspend-on-idle")).isEmpty())
        pactl({QStringLiteral("unload-module"), QStringLiteral("module-suspend-on-idle")});
    if (moduleIndex(QStringLiteral("module-null-sink"), QStringLiteral("sink_name=vmic")).isEmpty())
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=vmic")});
    if (moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("vmic_src")).isEmpty())
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("master=vmic.monitor"), QStringLiteral("source_name=vmic_src")});
    // Microphones useRate() made go, so that without vmic_src there is no microphone.
    stopProcess(m_otherKeepAlive);
    // Sources go before the sinks whose monitors they record.
    for (const QString& module :
         {QStringLiteral("module-remap-source"), QStringLiteral("module-null-sink")}) {
        // "=ratemic_" matches both "sink_name=ratemic_48000" and "master=ratemic_48000.monitor",
        // but not vmic. The list is read again after each unload.
        for (QString index = moduleIndex(module, QStringLiteral("=ratemic_")); !index.isEmpty();
             index = moduleIndex(module, QStringLiteral("=ratemic_"))) {
            // Without this return, a module that cannot be unloaded would be found again forever.
            if (pactl({QStringLiteral("unload-module"), index}).exitCode != 0)
                return false;
        }
    }
    if (pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic_src")}).exitCode != 0)
        return false;
    // Undoes a suspend(true) that a test left behind.
    pactl({QStringLiteral("suspend-source"), QStringLiteral("vmic_src"), QStringLiteral("0")});
    return wake();
}

bool VirtualMicrophone::wake() {
    // A stream that has ended, for instance with its server, is replaced; a running one is kept.
    if (!m_keepAlive || m_keepAlive->state() == QProcess::NotRunning) {
        m_keepAlive = keepRendering(QStringLiteral("vmic"));
        if (!m_keepAlive)
            return false;
    }
    // The block the sink was in when the stream arrived must end first (at most 2 s).
    return waitFor(
        [] {
            const auto l = sinkLatency();
            return l >= 0 && l < 50'000;
        },
        4000);
}

// Plays into vmic even after useRate(), when the default source records another sink.
bool VirtualMicrophone::play(const QString& file) {
    return runProcess(QStringLiteral("paplay"), {QStringLiteral("--device=vmic"), file}).ok();
}

// Also false when vmic_src is already gone. The sink stays loaded, so restore() has just the
// source to add.
bool VirtualMicrophone::unplug() {
    const QString index =
        moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("vmic_src"));
    return !index.isEmpty() && pactl({QStringLiteral("unload-module"), index}).exitCode == 0;
}

bool VirtualMicrophone::stopServer() {
    // The exit command's own result is ignored; the server no longer answering is the proof.
    pactl({QStringLiteral("exit")});
    const bool stopped = waitFor([] { return !serverAnswers(); }, 10000);
    stopProcess(m_keepAlive);
    stopProcess(m_otherKeepAlive);
    return stopped;
}

} // namespace orivox::test

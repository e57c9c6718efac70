#include "VirtualMicrophone.h"

#include "Process.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

#include <functional>

namespace orivox::test {

namespace {

ProcessResult pactl(const QStringList& arguments) {
    return runProcess(QStringLiteral("pactl"), arguments, {}, 5000);
}

QString moduleIndex(const QString& name, const QString& argumentPart = {}) {
    const auto lines = pactl({QStringLiteral("list"), QStringLiteral("short"),
                              QStringLiteral("modules")})
                           .text().split(QLatin1Char('\n'));
    for (const auto& line : lines) {
        const auto fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 2 && fields[1] == name &&
            (argumentPart.isEmpty() || line.contains(argumentPart)))
            return fields[0];
    }
    return {};
}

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
qint64 sinkLatency() {
    const QString text = pactl({QStringLiteral("list"), QStringLiteral("sinks")}).text();
    const auto match = QRegularExpression(QStringLiteral("Name: vmic\\n(?:.*\\n)*?\\s*Latency: (\\d+) usec"))
                           .match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

VirtualMicrophone::VirtualMicrophone() = default;

VirtualMicrophone::~VirtualMicrophone() {
    if (m_keepAlive) {
        m_keepAlive->kill();
        m_keepAlive->waitForFinished();
    }
}

bool VirtualMicrophone::serverAnswers() {
    return pactl({QStringLiteral("info")}).exitCode == 0;
}

bool VirtualMicrophone::restore() {
    if (!serverAnswers()) {
        const QString log =
            qEnvironmentVariable("ORIVOX_TEST_SCRATCH") + QStringLiteral("/pulse.log");
        static_cast<void>(runProcess(QStringLiteral("pulseaudio"),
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
    if (pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic_src")}).exitCode != 0)
        return false;
    return wake();
}

bool VirtualMicrophone::wake() {
    if (!m_keepAlive || m_keepAlive->state() == QProcess::NotRunning) {
        m_keepAlive = std::make_unique<QProcess>();
        m_keepAlive->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keepAlive->setStandardOutputFile(QProcess::nullDevice());
        m_keepAlive->start(QStringLiteral("pacat"),
                           {QStringLiteral("--playback"), QStringLiteral("--device=vmic"),
                            QStringLiteral("--latency-msec=30"), QStringLiteral("--raw"),
                            QStringLiteral("--stream-name=keep-alive"), QStringLiteral("/dev/zero")});
        if (!m_keepAlive->waitForStarted(5000))
            return false;
    }
    // The block the sink was in when the stream arrived must end first (at most 2 s).
    return waitFor([] { const auto l = sinkLatency(); return l >= 0 && l < 50'000; }, 4000);
}

bool VirtualMicrophone::play(const QString& file) {
    return runProcess(QStringLiteral("paplay"), {QStringLiteral("--device=vmic"), file}).ok();
}

bool VirtualMicrophone::unplug() {
    const QString index =
        moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("vmic_src"));
    return !index.isEmpty() &&
           pactl({QStringLiteral("unload-module"), index}).exitCode == 0;
}

bool VirtualMicrophone::stopServer() {
    pactl({QStringLiteral("exit")});
    const bool stopped = waitFor([] { return !serverAnswers(); }, 10000);
    if (m_keepAlive) {
        m_keepAlive->kill();
        m_keepAlive->waitForFinished();
        m_keepAlive.reset();
    }
    return stopped;
}

} // namespace orivox::test

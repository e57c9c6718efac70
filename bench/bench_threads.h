#pragma once

// CPU time and wake-ups of a process's threads, from /proc, for the listening benchmarks.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QString>

#include <algorithm>
#include <vector>

namespace orivox::bench {

struct ThreadSample {
    double cpuNs = 0;
    double switches = 0; // voluntary: each is a sleep, so a wake-up after it
};

// Per thread name (threads of one name, such as Qt's pools, are summed).
inline QMap<QString, ThreadSample> sampleThreads(qint64 pid) {
    QMap<QString, ThreadSample> threads;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    const auto tids = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const auto& tid : tids) {
        const QString dir = base + QLatin1Char('/') + tid;
        QFile comm(dir + QStringLiteral("/comm"));
        QFile schedstat(dir + QStringLiteral("/schedstat"));
        QFile status(dir + QStringLiteral("/status"));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly) ||
            !status.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        ThreadSample& sample = threads[name];
        sample.cpuNs +=
            QString::fromUtf8(schedstat.readAll()).section(QLatin1Char(' '), 0, 0).toDouble();
        const auto lines = QString::fromUtf8(status.readAll()).split(QLatin1Char('\n'));
        for (const auto& line : lines)
            if (line.startsWith(QStringLiteral("voluntary_ctxt_switches:")))
                sample.switches += line.section(QLatin1Char(':'), 1).trimmed().toDouble();
    }
    return threads;
}

// One measurement: the whole process in % of one core and wake-ups per packet, and the
// same per thread.
struct Usage {
    double cpuPercent = 0;
    double wakeupsPerPacket = 0;
    QMap<QString, ThreadSample> threads; // cpuNs holds % of one core, switches per packet
};

// The difference of two samples taken `elapsedNs` apart.
inline Usage usageBetween(const QMap<QString, ThreadSample>& before,
                          const QMap<QString, ThreadSample>& after, double elapsedNs,
                          double packets) {
    Usage usage;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const ThreadSample start = before.value(it.key());
        ThreadSample delta;
        delta.cpuNs = 100.0 * (it->cpuNs - start.cpuNs) / elapsedNs;
        delta.switches = (it->switches - start.switches) / packets;
        usage.cpuPercent += delta.cpuNs;
        usage.wakeupsPerPacket += delta.switches;
        usage.threads.insert(it.key(), delta);
    }
    return usage;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace orivox::bench

#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace orivox::menubar {

// How many calls each client on the bus may make to the tray item: a bucket per sender that
// holds `burst` calls and refills at `perSecond`. A panel reads the item a few times when it
// starts and after each change, far below it; a client that sends thousands of calls gets
// its burst and then a trickle, so what one sender asks for can never pile up in Orivox.
// Senders that stayed quiet long enough to have a full bucket again are forgotten, so the
// table stays small however many connections come and go. One thread only.
class CallAllowance {
public:
    struct Limits {
        double burst = 100;
        double perSecond = 40;
        // Senders remembered at most; past it, new ones share one bucket.
        int senders = 256;
    };

    explicit CallAllowance(Limits limits, std::function<qint64()> nowMs = {});

    // Takes one call of `sender`'s allowance; false when it has none left.
    [[nodiscard]] bool take(const QString& sender);
    // Whether `sender` was refused a call in the last `withinMs`.
    [[nodiscard]] bool refusedLately(const QString& sender, qint64 withinMs) const;

    [[nodiscard]] const Limits& limits() const { return m_limits; }
    // Calls refused so far, all senders.
    [[nodiscard]] quint64 refused() const { return m_refused; }
    // Called on each refusal.
    std::function<void()> onRefused;

private:
    struct Bucket {
        double calls = 0;
        qint64 atMs = 0;
        qint64 refusedAtMs = -1;
    };
    void refill(Bucket& bucket, qint64 now) const;
    void forgetRested(qint64 now);
    void refuse(Bucket& bucket, qint64 now);

    Limits m_limits;
    std::function<qint64()> m_nowMs;
    QHash<QString, Bucket> m_buckets;
    Bucket m_shared;
    quint64 m_refused = 0;
};

} // namespace orivox::menubar

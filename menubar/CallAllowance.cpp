/*
 * Limits how often each sender may call, with a budget that starts at the burst size and refills
 * over time. take() spends one call from the sender's own bucket, or from a shared one when the
 * table has no room for a newcomer, and records a refusal when less than one call is left.
 * refusedLately() reads that record without refilling or spending.
 */
#include "CallAllowance.h"

#include <QDateTime>

#include <algorithm>

namespace orivox::menubar {

CallAllowance::CallAllowance(Limits limits, std::function<qint64()> nowMs)
    : m_limits(limits),
      m_nowMs(nowMs ? std::move(nowMs) : [] { return QDateTime::currentMSecsSinceEpoch(); }) {
    m_shared.calls = m_limits.burst;
    m_shared.atMs = m_nowMs();
}

void CallAllowance::refill(Bucket& bucket, qint64 now) const {
    // A clock set back adds nothing, and refilling goes on from the new time. At 2 calls per
    // second, 500 ms add 1.
    const qint64 elapsed = std::max<qint64>(0, now - bucket.atMs);
    bucket.calls = std::min(m_limits.burst, bucket.calls + m_limits.perSecond * elapsed / 1000.0);
    bucket.atMs = now;
}

bool CallAllowance::refusedLately(const QString& sender, qint64 withinMs) const {
    const auto it = m_buckets.constFind(sender);
    if (it == m_buckets.constEnd() && m_buckets.size() < m_limits.senders) {
        return false; // a newcomer with a bucket of its own to come
    }
    const Bucket& bucket = it != m_buckets.constEnd() ? it.value() : m_shared;
    return bucket.refusedAtMs >= 0 && m_nowMs() - bucket.refusedAtMs <= withinMs;
}

// A full bucket equals the one a returning sender would get, so erasing it grants no extra calls;
// only its refusal time is lost.
void CallAllowance::forgetRested(qint64 now) {
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        refill(it.value(), now);
        it = it.value().calls >= m_limits.burst ? m_buckets.erase(it) : std::next(it);
    }
}

void CallAllowance::refuse(Bucket& bucket, qint64 now) {
    bucket.refusedAtMs = now;
    ++m_refused;
    if (onRefused) {
        onRefused();
    }
}

bool CallAllowance::take(const QString& sender) {
    const qint64 now = m_nowMs();
    auto it = m_buckets.find(sender);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= m_limits.senders) {
            forgetRested(now);
        }
        // Checked again because forgetting may have made room.
        if (m_buckets.size() >= m_limits.senders) {
            refill(m_shared, now);
            if (m_shared.calls < 1) {
                refuse(m_shared, now);
                return false;
            }
            m_shared.calls -= 1;
            return true;
        }
        it = m_buckets.insert(sender, Bucket{m_limits.burst, now});
    }
    Bucket& bucket = it.value();
    refill(bucket, now);
    if (bucket.calls < 1) {
        refuse(bucket, now);
        return false;
    }
    bucket.calls -= 1;
    return true;
}

} // namespace orivox::menubar

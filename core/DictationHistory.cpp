/*
 * Keeps the recent dictations in a main-thread list and passes appends and removals to a file
 * through jobs on a one-thread pool. The constructor queues the load first, so later writes run
 * after it, in the order they were asked for. What the load read comes back as a queued call on
 * the main thread, which merges it with the dictations recorded meanwhile.
 */
#include "DictationHistory.h"

#include "platform/HistoryFile.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPromise>

namespace orivox {

namespace {

const QString timeMember = QStringLiteral("time");
const QString textMember = QStringLiteral("text");
const QString outcomeMember = QStringLiteral("outcome");

QJsonObject toJson(const DictationHistory::Entry& entry) {
    return QJsonObject{{timeMember, entry.time.toString(Qt::ISODateWithMs)},
                       {textMember, entry.text},
                       {outcomeMember, DictationHistory::rawValue(entry.outcome)}};
}

// Gives none for an unreadable time, a text that is no string or an unknown outcome; the load then
// skips that record and keeps the others.
std::optional<DictationHistory::Entry> fromJson(const QJsonObject& record) {
    const QDateTime time =
        QDateTime::fromString(record.value(timeMember).toString(), Qt::ISODateWithMs);
    const QJsonValue text = record.value(textMember);
    const auto outcome =
        DictationHistory::outcomeFromRawValue(record.value(outcomeMember).toString());
    if (!time.isValid() || !text.isString() || !outcome) {
        return std::nullopt;
    }
    return DictationHistory::Entry{time.toUTC(), text.toString(), *outcome};
}

} // namespace

QString DictationHistory::rawValue(Outcome outcome) {
    switch (outcome) {
    case Outcome::inserted: return QStringLiteral("inserted");
    case Outcome::pasteFailed: return QStringLiteral("pasteFailed");
    case Outcome::cancelled: return QStringLiteral("cancelled");
    case Outcome::connectionLost: return QStringLiteral("connectionLost");
    case Outcome::failed: return QStringLiteral("failed");
    }
    return {};
}

std::optional<DictationHistory::Outcome> DictationHistory::outcomeFromRawValue(const QString& raw) {
    // The list must name every Outcome: one left out would still be written through rawValue(),
    // but its records would be dropped at the next load.
    for (const Outcome outcome : {Outcome::inserted, Outcome::pasteFailed, Outcome::cancelled,
                                  Outcome::connectionLost, Outcome::failed}) {
        if (raw == rawValue(outcome)) {
            return outcome;
        }
    }
    return std::nullopt;
}

QString DictationHistory::title(Outcome outcome) {
    switch (outcome) {
    case Outcome::inserted: return QCoreApplication::translate("DictationHistory", "Inserted");
    case Outcome::pasteFailed:
        return QCoreApplication::translate("DictationHistory", "Paste failed");
    case Outcome::cancelled: return QCoreApplication::translate("DictationHistory", "Cancelled");
    case Outcome::connectionLost:
        return QCoreApplication::translate("DictationHistory", "Connection lost");
    case Outcome::failed: return QCoreApplication::translate("DictationHistory", "Not finished");
    }
    return {};
}

DictationHistory::DictationHistory(const QString& path, QObject* parent) : QObject(parent) {
    m_writer.setMaxThreadCount(1);
    // A negative timeout keeps the writer thread alive between writes instead of letting it expire
    // when idle.
    m_writer.setExpiryTimeout(-1);
    auto loaded = std::make_shared<QPromise<void>>();
    loaded->start();
    m_loaded = loaded->future();
    if (path.isEmpty()) {
        // Without a file the future is finished at once, so nobody waits on loaded() for ever.
        // m_file stays null, which record() and clear() test before queueing a write.
        loaded->finish();
        return;
    }
    m_file = std::make_shared<platform::HistoryFile>(path, capacity);
    // Reading and parsing happen on the writer thread; m_entries is touched only by the call
    // queued back to the main thread.
    m_writer.start([this, file = m_file, loaded] {
        QList<Entry> entries;
        for (const QJsonObject& record : file->load()) {
            if (auto entry = fromJson(record)) {
                entries.append(*entry);
            }
        }
        // Dropped unrun when the history is destroyed first: it waits for this thread.
        QMetaObject::invokeMethod(
            this,
            [this, entries, loaded] {
                // Merged before the future finishes, so whoever waited for loaded() finds the
                // file's entries in place.
                applyLoaded(entries);
                loaded->finish();
            },
            Qt::QueuedConnection);
    });
}

DictationHistory::~DictationHistory() {
    // The load job holds a bare `this`, so the object must not go before that job ends. Writes
    // still queued are completed too.
    m_writer.waitForDone();
}

void DictationHistory::applyLoaded(const QList<Entry>& fromDisk) {
    // Dictations recorded while the file was read come after the file's.
    QList<Entry> all = m_clearedWhileLoading ? QList<Entry>() : fromDisk;
    all.append(m_entries);
    // The oldest go first: 200 entries from disk and 3 recorded meanwhile make 203, so the first 3
    // are erased.
    if (all.size() > capacity) {
        all.erase(all.begin(), all.end() - capacity);
    }
    m_entries = std::move(all);
    Q_EMIT entriesChanged();
}

void DictationHistory::setKeeping(bool keeping) {
    m_keeping = keeping;
}

void DictationHistory::record(const QString& text, Outcome outcome) {
    if (text.trimmed().isEmpty()) {
        return;
    }
    Entry entry{QDateTime::currentDateTimeUtc(), text, outcome};
    // Set before the keeping test, so newest() knows this dictation even when it is not kept.
    m_last = entry;
    if (!m_keeping) {
        return;
    }
    m_entries.append(entry);
    if (m_entries.size() > capacity) {
        m_entries.removeFirst();
    }
    if (m_file) {
        // The job owns its JSON and a share of the file, so it never reads m_entries from the
        // writer thread.
        m_writer.start([file = m_file, record = toJson(entry)] { file->append(record); });
    }
    Q_EMIT entriesChanged();
}

void DictationHistory::clear() {
    // A load already under way cannot be recalled, so the flag tells applyLoaded() to discard what
    // it read. Dictations recorded after this clear are in m_entries and survive the merge.
    m_clearedWhileLoading = !m_loaded.isFinished();
    m_entries.clear();
    m_last.reset();
    if (m_file) {
        // Queued behind the appends already asked for, so no earlier record is written after the
        // removal.
        m_writer.start([file = m_file] { file->remove(); });
    }
    Q_EMIT entriesChanged();
}

std::optional<DictationHistory::Entry> DictationHistory::newest() const {
    if (m_last) {
        return m_last;
    }
    if (!m_entries.isEmpty()) {
        return m_entries.last();
    }
    return std::nullopt;
}

// Waits for the pool's jobs only. The load's queued call may still be pending afterwards, so
// entries() can lack the file's entries until the event loop runs.
void DictationHistory::waitForWrites() {
    m_writer.waitForDone();
}

} // namespace orivox

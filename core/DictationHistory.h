#pragma once

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace orivox {

namespace platform {
class HistoryFile;
}

// What the user said in the last dictations, newest last, and how each ended, so that words
// whose paste went wrong are not lost. Kept in memory on the main thread and written to a
// HistoryFile on a writer thread of its own: recording returns at once and never waits on
// the disk. Main thread only.
class DictationHistory : public QObject {
    Q_OBJECT

public:
    static constexpr int capacity = 200;

    enum class Outcome { inserted, pasteFailed, cancelled, connectionLost, failed };
    Q_ENUM(Outcome)

    struct Entry {
        QDateTime time; // UTC
        QString text;
        Outcome outcome = Outcome::inserted;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The fixed words the file stores for each outcome.
    [[nodiscard]] static QString rawValue(Outcome outcome);
    [[nodiscard]] static std::optional<Outcome> outcomeFromRawValue(const QString& raw);
    // What the home screen shows: "Inserted", "Paste failed", …
    [[nodiscard]] static QString title(Outcome outcome);

    // `path` empty: nothing is read or written (tests of the model alone). Otherwise the
    // file is read on the writer thread; entries() fills in when it is back (loaded()).
    explicit DictationHistory(const QString& path, QObject* parent = nullptr);
    ~DictationHistory() override;

    // Off: no dictation is kept, in memory or on disk, from now on; what is kept stays
    // until cleared. The last dictation is still remembered for this run (newest()).
    void setKeeping(bool keeping);
    [[nodiscard]] bool keeping() const { return m_keeping; }

    // A dictation that ended with words. Blank texts are not kept.
    void record(const QString& text, Outcome outcome);
    // Forgets everything and deletes the file.
    void clear();

    // Oldest first, at most `capacity`.
    [[nodiscard]] const QList<Entry>& entries() const { return m_entries; }
    // The last dictation of this run, or else the newest kept one.
    [[nodiscard]] std::optional<Entry> newest() const;

    // Finishes once the file has been read and its entries are in entries(); that happens
    // on the main thread, so waiting there must run its event loop.
    [[nodiscard]] QFuture<void> loaded() const { return m_loaded; }
    // Blocks until every write asked for so far is on disk (tests, the end of the process).
    void waitForWrites();

Q_SIGNALS:
    void entriesChanged();

private:
    void applyLoaded(const QList<Entry>& fromDisk);

    bool m_keeping = true;
    // Cleared before the file's entries came back: they are gone too.
    bool m_clearedWhileLoading = false;
    QList<Entry> m_entries;
    std::optional<Entry> m_last;
    QFuture<void> m_loaded;
    std::shared_ptr<platform::HistoryFile> m_file;
    QThreadPool m_writer; // one thread: the file's records stay in order
};

} // namespace orivox

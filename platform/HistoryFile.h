#pragma once

#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QString>

namespace orivox::platform {

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

// An append-only log of records on disk, one JSON object per line, of which the newest
// `keep` matter. Its folder is made private to the user (0700) and the file is 0600: the
// records are what the user said.
//
// Each append is one write() of one whole line, so a crash (even SIGKILL) right after it
// returns keeps the line; only a crash in the middle of that write can leave a partial
// line, and a partial or unreadable line loses that line alone:
//   - load() skips lines that are not a JSON object;
//   - after such a line was found, the next write keeps the file beside as "<name>.bad"
//     before replacing it with the good records, so nothing is rewritten blindly;
//   - a file that is not a regular file, or is larger than maximumFileSize, is never
//     written to: the records of this run are then kept in memory only.
// The file grows to twice `keep` lines before it is rewritten with the newest `keep`
// (write a new file, then rename it over the old one).
//
// Not thread-safe: one thread owns an instance (the history's writer thread).
class HistoryFile {
public:
    static constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

    HistoryFile(QString path, int keep);

    // $XDG_STATE_HOME/orivox/history (~/.local/state when unset).
    [[nodiscard]] static QString standardPath();

    // The newest `keep` readable records, oldest first.
    QList<QJsonObject> load();
    // Adds one record at the end. False when it could not be written.
    bool append(const QJsonObject& record);
    // Deletes the file and the kept-aside copy. False when one of them is still there.
    bool remove();

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] QString asidePath() const { return m_path + QStringLiteral(".bad"); }

private:
    enum class OnDisk { absent, good, damaged, foreign };

    [[nodiscard]] bool ensureFolder() const;
    [[nodiscard]] bool rewrite();
    [[nodiscard]] bool keepAside() const;

    QString m_path;
    int m_keep;
    OnDisk m_state = OnDisk::absent;
    bool m_loaded = false;
    // The newest records, as the file holds them; what a rewrite writes.
    QList<QJsonObject> m_records;
    qsizetype m_linesOnDisk = 0;
};

} // namespace orivox::platform

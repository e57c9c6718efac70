/*
 * Keeps a bounded list of JSON records in memory and mirrors it to a private file, one record per
 * line. load() classes the file as absent, good, damaged or foreign, and that state decides what
 * append() does: add a line, set the old file aside and write a new one, or leave the disk alone.
 * Appended lines pile up past the limit until rewrite() replaces the file with the records in
 * memory. Nothing here takes a lock, so calls on one object must not overlap.
 */
#include "HistoryFile.h"

#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orivox::platform {

Q_LOGGING_CATEGORY(lcHistory, "orivox.platform.history", QtWarningMsg)

namespace {

constexpr mode_t fileMode = 0600;
constexpr mode_t folderMode = 0700;

// Closes the descriptor on every return path. Copying is deleted because two owners would close
// the same number twice; a failed open (-1) may be held too.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd = -1;
};

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Compact JSON escapes line breaks inside texts, so a record takes one line and load() can split
// on them.
QByteArray lineOf(const QJsonObject& record) {
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

// write() may take only a part: if 60 of 100 bytes go out, the next round sends the other 40. On
// failure errno is left for the caller's message.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}

} // namespace

HistoryFile::HistoryFile(QString path, int keep) : m_path(std::move(path)), m_keep(keep) {}

QString HistoryFile::standardPath() {
    // Qt 6.4 has no location for XDG_STATE_HOME.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/orivox/history");
}

QList<QJsonObject> HistoryFile::load() {
    m_loaded = true;
    m_records.clear();
    m_linesOnDisk = 0;
    m_state = OnDisk::absent;

    const FileRead read = readRegularFile(m_path, maximumFileSize);
    switch (read.status) {
    case FileRead::Status::absent: return {};
    case FileRead::Status::tooLarge:
        qCWarning(lcHistory).noquote() << "the history" << m_path << "is too large to read";
        m_state = OnDisk::damaged;
        return {};
    case FileRead::Status::dangling:
    case FileRead::Status::notRegular:
    case FileRead::Status::failed:
        qCWarning(lcHistory).noquote()
            << "cannot use the history" << m_path << (read.error.isEmpty() ? QString() : read.error)
            << "- keeping this run's dictations in memory only";
        // append() returns early in this state, so the file is left alone until load() or remove()
        // sets the state anew.
        m_state = OnDisk::foreign;
        return {};
    case FileRead::Status::ok: break;
    }
    const QByteArray& contents = read.bytes;
    m_state = OnDisk::good;
    // Two complete lines split into three pieces, the last one empty; a last piece with text in it
    // therefore lacks its line break.
    const QList<QByteArray> lines = contents.split('\n');
    int unreadable = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const bool last = i == lines.size() - 1;
        if (line.isEmpty()) {
            continue; // the end of the final line, or a blank line
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // A last line without its line break was cut short: an append after it would run on
        // into it, so the file is rewritten even when what is there parses.
        if (error.error != QJsonParseError::NoError || !document.isObject() || last) {
            ++unreadable;
            m_state = OnDisk::damaged;
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                continue;
            }
        }
        m_records.append(document.object());
        ++m_linesOnDisk;
    }
    if (unreadable > 0) {
        qCWarning(lcHistory).noquote() << "the history" << m_path << "has" << unreadable
                                       << "unreadable or unfinished line(s); it is kept as"
                                       << asidePath() << "when the next dictation is written";
    }
    // Only the newest records stay in memory, while m_linesOnDisk keeps the larger count that
    // append() needs.
    if (m_records.size() > m_keep) {
        m_records.erase(m_records.begin(), m_records.end() - m_keep);
    }
    return m_records;
}

bool HistoryFile::ensureFolder() const {
    const QString folder = QFileInfo(m_path).absolutePath();
    // Parent folders get the default mode; the last one is made separately with folderMode, so it
    // is private from the start.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), folderMode) != 0 && errno != EEXIST) {
        qCWarning(lcHistory).noquote() << "cannot make" << folder << ':' << errorText(errno);
        return false;
    }
    struct stat st {};
    // An entry that already existed got past mkdir(), so it is checked here. lstat() does not
    // follow links, so a link in the folder's place is refused.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        qCWarning(lcHistory).noquote() << folder << "is not a folder of this user";
        return false;
    }
    // Our own folder: what the user said is nobody else's to read.
    if ((st.st_mode & 07777) != folderMode && ::chmod(native.constData(), folderMode) != 0) {
        qCWarning(lcHistory).noquote() << "cannot make" << folder << "private";
        return false;
    }
    return true;
}

bool HistoryFile::append(const QJsonObject& record) {
    if (!m_loaded) {
        load();
    }
    // Added to memory first, so the record lasts for this run even when the file is foreign.
    // load() leaves at most m_keep records, so removing one is enough.
    m_records.append(record);
    if (m_records.size() > m_keep) {
        m_records.removeFirst();
    }
    switch (m_state) {
    case OnDisk::foreign: return false;
    // The file is replaced only once the old one is kept; if either step fails, the state stays
    // damaged and the next append() tries again.
    case OnDisk::damaged: return keepAside() && rewrite();
    case OnDisk::absent:
    case OnDisk::good: break;
    }
    if (!ensureFolder()) {
        return false;
    }
    const QByteArray native = QFile::encodeName(m_path);
    // Opened for reading too, because the last byte is read back below. O_NOFOLLOW makes a link
    // fail, and the mode counts only for a new file, hence the later fchmod().
    const FileDescriptor fd(::open(native.constData(),
                                   O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                                   fileMode));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        qCWarning(lcHistory).noquote() << "cannot write the history" << m_path;
        m_state = OnDisk::foreign;
        return false;
    }
    if ((st.st_mode & 07777) != fileMode) {
        ::fchmod(fd.get(), fileMode);
    }
    // Cut short behind our back (by hand, or a full disk in an earlier run): the line would
    // run on into what is there.
    char lastByte = '\n';
    if (st.st_size > 0 && ::pread(fd.get(), &lastByte, 1, st.st_size - 1) == 1 &&
        lastByte != '\n') {
        // load() replaces m_records with what the file holds now, so the new record has to be
        // added again after it.
        m_records.removeLast();
        load();
        m_records.append(record);
        if (m_records.size() > m_keep) {
            m_records.removeFirst();
        }
        m_state = OnDisk::damaged;
        return keepAside() && rewrite();
    }
    if (!writeAll(fd.get(), lineOf(record))) {
        qCWarning(lcHistory).noquote()
            << "cannot write the history" << m_path << ':' << errorText(errno);
        return false;
    }
    // On the writer thread: a slow disk delays nothing the user waits for.
    ::fdatasync(fd.get());
    m_state = OnDisk::good;
    // With m_keep at 100, the 201st line triggers a rewrite down to 100 lines, and the next one
    // comes 101 appends later.
    if (++m_linesOnDisk > 2 * qsizetype(m_keep)) {
        return rewrite();
    }
    return true;
}

bool HistoryFile::rewrite() {
    if (!ensureFolder()) {
        return false;
    }
    QByteArray contents;
    for (const QJsonObject& record : std::as_const(m_records)) {
        contents += lineOf(record);
    }
    if (const std::optional<QString> problem = replaceFile(m_path, contents, fileMode)) {
        qCWarning(lcHistory).noquote() << "cannot write" << m_path << ':' << *problem;
        return false;
    }
    // A file replaced keeps the mode of the one before, which may have been open to others.
    ::chmod(QFile::encodeName(m_path).constData(), fileMode);
    m_state = OnDisk::good;
    m_linesOnDisk = m_records.size();
    return true;
}

bool HistoryFile::keepAside() const {
    const QString aside = asidePath();
    // link() and copy() both fail on an existing name, so the earlier aside file goes first and
    // just one is kept. The copy is for file systems without hard links.
    QFile::remove(aside);
    if (::link(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) == 0 ||
        QFile::copy(m_path, aside)) {
        ::chmod(QFile::encodeName(aside).constData(), fileMode);
        return true;
    }
    if (!QFile::exists(m_path)) {
        return true; // gone meanwhile: nothing left to keep
    }
    qCWarning(lcHistory).noquote() << "cannot keep the damaged history" << m_path << "aside as"
                                   << aside + QStringLiteral("; not replacing it");
    return false;
}

bool HistoryFile::remove() {
    // Counts the empty list as loaded, so the next append() does not call load() first.
    m_loaded = true;
    m_records.clear();
    m_linesOnDisk = 0;
    m_state = OnDisk::absent;
    bool removed = true;
    for (const QString& path : {m_path, asidePath()}) {
        // A file that does not exist counts as removed, and the second path is tried even when the
        // first fails.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            qCWarning(lcHistory).noquote() << "cannot delete" << path << ':' << errorText(errno);
            removed = false;
        }
    }
    return removed;
}

} // namespace orivox::platform

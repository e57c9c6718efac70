/*
 * Reads a whole file of bounded size and replaces a file in one step, for callers that must tell
 * "nothing there" from "there, but unusable". Reading opens first and then judges the open
 * descriptor, so the file checked is the file read. Replacing fills a temporary file in the same
 * folder, syncs and closes it, and renames it over the old one last; a failure at an earlier step
 * leaves the old file as it was. Both functions hold their descriptor in a small owner that closes
 * it on every return path.
 */
#include "SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace orivox::platform {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    // The close's own result: on some file systems a failed write is reported only there.
    int reset() {
        // Clearing the member before closing keeps the destructor from closing the same number
        // twice, when it might already belong to another file.
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int m_fd = -1;
};

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

FileRead readRegularFile(const QString& path, qint64 maximumSize) {
    const QByteArray native = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a pipe waits for a writer; fstat then judges what was
    // opened, through any link.
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Saved at once, because the lstat below may overwrite errno.
        const int error = errno;
        struct stat link {};
        // open() follows the link and lstat() does not: ENOENT from the first with a link found by
        // the second means the target is missing.
        if (error == ENOENT && ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return {FileRead::Status::dangling, {}, {}};
        }
        if (error == ENOENT || error == ENOTDIR) {
            return {FileRead::Status::absent, {}, {}};
        }
        if (error == ENXIO) {
            return {FileRead::Status::notRegular, {}, {}}; // a socket
        }
        return {FileRead::Status::failed, {}, errorText(error)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return {FileRead::Status::failed, {}, errorText(errno)};
    }
    // A folder also opens read-only without error, so it is turned away here.
    if (!S_ISREG(st.st_mode)) {
        return {FileRead::Status::notRegular, {}, {}};
    }
    if (st.st_size > maximumSize) {
        return {FileRead::Status::tooLarge, {}, {}};
    }

    // One byte more than fstat said, to notice a file that grows while it is read.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maximumSize) {
                return {FileRead::Status::tooLarge, {}, {}};
            }
            // The size doubles up to one byte past the limit. With a limit of 100, a 10-byte file
            // that grows gets buffers of 11, 22, 44, 88 and 101 bytes; filling the 101st proves it
            // too large.
            bytes.resize(qsizetype(std::min<qint64>(qint64(bytes.size()) * 2, maximumSize + 1)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {FileRead::Status::failed, {}, errorText(errno)};
        }
        if (n == 0) {
            break;
        }
        filled += n;
    }
    if (filled > maximumSize) {
        return {FileRead::Status::tooLarge, {}, {}};
    }
    bytes.truncate(filled);
    return {FileRead::Status::ok, std::move(bytes), {}};
}

std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes,
                                   unsigned permissions) {
    const QFileInfo info(path);
    // rename() cannot cross file systems, hence the same folder. mkostemp writes the name it chose
    // over the X's in this array, which the later unlink and rename rely on.
    QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return QStringLiteral("cannot create a file beside %1: %2").arg(path, errorText(errno));
    }
    // Takes the error by value, since close and unlink may change errno before the message is
    // built.
    const auto fail = [&](int error) -> std::optional<QString> {
        fd.reset();
        ::unlink(temporary.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, errorText(error));
    };
    // A file replaced keeps the permissions it had.
    struct stat old {};
    // `permissions` counts only when no regular file is at the path. fchmod ignores the umask, so
    // the mode is set exactly.
    const mode_t mode =
        ::stat(QFile::encodeName(path).constData(), &old) == 0 && S_ISREG(old.st_mode)
            ? (old.st_mode & 07777)
            : mode_t(permissions);
    if (::fchmod(fd.get(), mode) != 0) {
        return fail(errno);
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(errno);
        }
        // No progress without an error would otherwise loop forever; it is reported as a full
        // disk.
        if (n == 0) {
            return fail(ENOSPC);
        }
        written += n;
    }
    // The rename must not reach the disk before the data does, or a crash leaves an empty
    // file where the old one was.
    if (::fsync(fd.get()) != 0) {
        return fail(errno);
    }
    // Closed before the rename, so that an error reported only by close still leaves the old file
    // in place.
    if (fd.reset() != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, errorText(error));
    }
    // Replaces the name itself: if `path` is a link, the link is replaced and not its target, so
    // callers who want to keep a link pass the resolved path.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return QStringLiteral("cannot replace %1: %2").arg(path, errorText(error));
    }
    return std::nullopt;
}

} // namespace orivox::platform

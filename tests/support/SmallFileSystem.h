#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace orivox::test {

// A tiny file system of its own (tmpfs) at a folder, to fill up: what a full disk does to a
// write. Mounting needs root (or a mount namespace); mounted() says whether it worked, and a
// test without it skips.
class SmallFileSystem {
public:
    explicit SmallFileSystem(QString folder, int kilobytes = 64) : m_folder(std::move(folder)) {
        QDir().mkpath(m_folder);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0,
                            options.constData()) == 0;
    }
    ~SmallFileSystem() {
        if (m_mounted) {
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] const QString& folder() const { return m_folder; }

    // Takes every free block (a file may still be created, but nothing written into it).
    // Returns whether the file system is full now.
    bool fill() {
        const int fd = ::open(QFile::encodeName(fillerPath()).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        const QByteArray block(4096, 'x');
        bool full = false;
        for (int i = 0; i < 1 << 20 && !full; ++i) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            full = n < 0 && errno == ENOSPC;
            // The last partial page: single bytes until none fits.
            for (int b = 0; n > 0 && n < block.size() && b < block.size(); ++b) {
                full = ::write(fd, "x", 1) < 0 && errno == ENOSPC;
                if (full) {
                    break;
                }
            }
        }
        ::close(fd);
        return full;
    }
    // Gives the room back.
    bool release() { return QFile::remove(fillerPath()); }

private:
    [[nodiscard]] QString fillerPath() const { return m_folder + QStringLiteral("/.filler"); }

    QString m_folder;
    bool m_mounted = false;
};

} // namespace orivox::test

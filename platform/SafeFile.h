#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orivox::platform {

// Reading and replacing the small files Orivox keeps in, or reads from, the user's folders
// (its settings, the autostart entry, the desktop's own settings). Whatever sits at such a
// path — a pipe, a device, a link to /dev/zero, a link out of the folder — must neither stall
// the caller nor make it write somewhere else.

struct FileRead {
    enum class Status {
        ok,         // `bytes` holds the whole file
        absent,     // nothing at the path
        dangling,   // a symbolic link to nothing
        notRegular, // a pipe, a device, a socket or a folder (also behind a link)
        tooLarge,   // a regular file larger than the cap
        failed,     // could not be opened or read; `error` says why
    };
    Status status = Status::absent;
    QByteArray bytes;
    QString error;

    [[nodiscard]] bool ok() const { return status == Status::ok; }
};

// Reads the file at `path` (following links) when it is a regular file of at most
// `maximumSize` bytes. Opens without blocking, so a pipe with no writer or a device answers
// at once; never reads more than `maximumSize` + 1 bytes, even from a file that grows.
[[nodiscard]] FileRead readRegularFile(const QString& path, qint64 maximumSize);

// Replaces whatever is at `path` with a new file holding `bytes`: written to a new file in
// the same folder, every write checked, flushed to the disk, then renamed over the path. On
// any failure (a full disk, say) the old file is left as it was and the reason returned.
// A symbolic link at `path` is replaced by the file, never written through. The folder must
// exist. A new file gets `permissions`; one replaced keeps its own.
[[nodiscard]] std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes,
                                                 unsigned permissions = 0644);

} // namespace orivox::platform

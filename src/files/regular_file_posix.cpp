// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a regular file without following a link or waiting on a FIFO, and the check of a file
// that holds a secret, on POSIX systems.
#include "regular_file.h"

#include "one_step_file.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace drova {

namespace {

// The permission bits that a mode is shown with.
constexpr mode_t kModeBits = 0777;

} // namespace

std::optional<QByteArray> readRegularFile(const QString &path, QString &error, qint64 maxBytes)
{
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is refused below.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error
            = errno == ELOOP ? QStringLiteral("a link, which is not followed") : systemError(errno);
        return std::nullopt;
    }
    struct stat status
    {
    };
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &status) != 0) {
        error = systemError(errno);
    } else if (!S_ISREG(status.st_mode)) {
        error = QStringLiteral("not a regular file");
    } else if (status.st_size > maxBytes) {
        error = QStringLiteral("%1 bytes, more than the %2 a record may have")
                    .arg(status.st_size)
                    .arg(maxBytes);
    } else {
        QFile file;
        // As much as the file holds, and one byte more to see that it grew meanwhile: a file
        // that changes while it is read is not taken.
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            bytes = file.read(status.st_size + 1);
            if (file.error() != QFileDevice::NoError) {
                error = file.errorString();
                bytes.reset();
            } else if (bytes->size() != status.st_size) {
                error = QStringLiteral("it changed while it was read");
                bytes.reset();
            }
        } else {
            error = file.errorString();
        }
    }
    ::close(fd);
    return bytes;
}

std::optional<QString> secretFileProblem(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return QStringLiteral("others may read it (mode %1): chmod 600 it")
            .arg(info.st_mode & kModeBits, 4, 8, QLatin1Char('0'));
    }
    return std::nullopt;
}

} // namespace drova

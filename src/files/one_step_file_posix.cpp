// SPDX-License-Identifier: GPL-3.0-or-later
// Files written beside their place and put there in one step, and the descriptors they are
// written through, on POSIX systems.
#include "one_step_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace drova {

namespace {

// createBeside tries the names numbered 0 to 99. Once all of them are taken it fails, with the
// EEXIST of the last open as the reason.
constexpr int kMaxTemporaryNames = 100;
// A new file is made as any new file: what the umask leaves of read and write for all.
constexpr mode_t kNewFileMode = 0666;
// The mask covers the read, write and execute bits plus setuid, setgid and sticky. It keeps
// st_mode's file-type bits out of fchmod.
constexpr mode_t kPermissionBits = 07777;

} // namespace

// Gives the text of an errno value, decoded from the local 8-bit encoding.
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates a new, empty file in the target's directory and returns its descriptor. For example,
// "/r/out.csv" in process 4242 first tries "/r/.out.csv.drova-run.4242.0". On failure it returns
// -1, sets `error`, and leaves `temporary` empty.
int createBeside(const QString &target, QString &temporary, int &error)
{
    const QFileInfo info(target);
    struct stat existing
    {
    };
    // stat follows a link, so a target that is a link passes on the mode of the file it points to.
    const bool exists = ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    for (int attempt = 0; attempt < kMaxTemporaryNames; ++attempt) {
        temporary = info.absoluteDir().filePath(QStringLiteral(".%1.drova-run.%2.%3")
                                                    .arg(info.fileName())
                                                    .arg(::getpid())
                                                    .arg(attempt));
        // O_EXCL refuses a name that is already taken (EEXIST) instead of opening it, so the loop
        // tries the next number. Any other errno ends the loop.
        const int fd = ::open(QFile::encodeName(temporary).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              kNewFileMode);
        if (fd >= 0) {
            // The report keeps the permissions of the file it replaces.
            if (exists)
                ::fchmod(fd, existing.st_mode & kPermissionBits);
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    error = errno;
    temporary.clear();
    return -1;
}

// Loops until every byte is out and retries a write interrupted by a signal. A write that returns
// 0 is reported as ENOSPC, so the loop cannot spin.
bool writeAll(int fd, const QByteArray &bytes, int &error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written
            = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? errno : ENOSPC;
            return false;
        }
        // A short write is no error yet: the rest is written, or its failure says why.
        done += written;
    }
    return true;
}

// fsync comes before close, so the bytes are on disk before a link or rename shows them at the
// target. On success the caller must move the temporary into place. On failure it is unlinked,
// although `temporary` still names it.
bool writeBeside(const QString &target, const QByteArray &bytes, QString &temporary, int &error)
{
    const int fd = createBeside(target, temporary, error);
    if (fd < 0)
        return false;
    bool done = writeAll(fd, bytes, error);
    if (done && ::fsync(fd) != 0) {
        error = errno;
        done = false;
    }
    // A close error is reported only when nothing failed earlier, so `error` keeps the first
    // cause.
    if (::close(fd) != 0 && done) {
        error = errno;
        done = false;
    }
    if (!done)
        ::unlink(QFile::encodeName(temporary).constData());
    return done;
}

// Puts the bytes at `path` only if nothing is there yet. The result is Created, Exists, or Failed
// with the reason in `error`.
FileCreation createNewFile(const QString &path, const QByteArray &bytes, QString &error)
{
    QString temporary;
    int reason = 0;
    if (!writeBeside(path, bytes, temporary, reason)) {
        error = systemError(reason);
        return FileCreation::Failed;
    }
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(path);
    FileCreation creation = FileCreation::Created;
    // A link never replaces what is there; a file system without links (FAT) is given the
    // file by a rename once nothing is seen at the path.
    if (::link(from.constData(), to.constData()) != 0) {
        reason = errno;
        if (reason == EEXIST) {
            creation = FileCreation::Exists;
        } else if (reason != EPERM && reason != ENOTSUP && reason != ENOSYS) {
            creation = FileCreation::Failed;
        } else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            creation = FileCreation::Exists;
        } else if (::rename(from.constData(), to.constData()) != 0) {
            reason = errno;
            creation = FileCreation::Failed;
        }
    }
    ::unlink(from.constData());
    if (creation == FileCreation::Failed)
        error = systemError(reason);
    return creation;
}

// rename within one directory replaces the target in one step, so a reader sees either the old
// file or the new one whole.
bool replaceFile(const QString &target, const QByteArray &bytes, int &error)
{
    QString temporary;
    if (!writeBeside(target, bytes, temporary, error))
        return false;
    const QByteArray from = QFile::encodeName(temporary);
    if (::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
        error = errno;
        ::unlink(from.constData());
        return false;
    }
    return true;
}

// Finishes a temporary that the caller wrote through `fd` itself. `fd` is closed in every case,
// and the temporary is removed unless the rename put it in place.
bool finishBeside(int fd, const QString &temporary, const QString &target, int &error)
{
    bool done = true;
    if (::fsync(fd) != 0) {
        error = errno;
        done = false;
    }
    int closeError = 0;
    if (!closeDescriptor(fd, closeError) && done) {
        error = closeError;
        done = false;
    }
    const QByteArray from = QFile::encodeName(temporary);
    if (done && ::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
        error = errno;
        done = false;
    }
    if (!done)
        ::unlink(from.constData());
    return done;
}

void removeFile(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

int standardOutputDescriptor()
{
    return STDOUT_FILENO;
}

// Without O_CREAT a missing file fails with ENOENT. O_NOCTTY keeps a terminal from becoming the
// controlling terminal.
int openForAppending(const QString &path, bool nonBlocking, int &error)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(),
                 O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0));
    if (fd < 0)
        error = errno;
    return fd;
}

// Clears only O_NONBLOCK and keeps the other status flags.
void makeBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

// poll with a timeout of 0 never waits. The result is true only when the descriptor reports
// POLLERR, which a pipe's write end does once its reader has closed.
bool pipeReaderGone(int fd)
{
    pollfd output{fd, POLLOUT, 0};
    return ::poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0;
}

// EINTR from close counts as closed, and the close is not retried.
bool closeDescriptor(int fd, int &error)
{
    if (::close(fd) == 0 || errno == EINTR)
        return true;
    error = errno;
    return false;
}

int brokenPipeError()
{
    return EPIPE;
}

int diskFullError()
{
    return ENOSPC;
}

// access checks write and search permission with the real user and group IDs.
bool directoryTakesFiles(const QString &path, QString &error)
{
    if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0)
        return true;
    error = systemError(errno);
    return false;
}

} // namespace drova

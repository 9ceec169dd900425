#include "report_output.h"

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

constexpr int kMaxTemporaryNames = 100;
// A new report is made as any new file: what the umask leaves of read and write for all.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ReportOutput::ReportOutput(QString path, Kind kind)
    : m_path(std::move(path))
    , m_kind(kind)
{}

ReportOutput::~ReportOutput()
{
    if (m_fd >= 0 && m_kind != Kind::StandardOutput)
        ::close(m_fd);
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
}

std::unique_ptr<ReportOutput>
ReportOutput::open(const QString &path, const QByteArray &placeholder, QString &error)
{
    const Kind kind = outputKind(path);
    std::unique_ptr<ReportOutput> output(new ReportOutput(path, kind));
    int reason = 0;
    switch (kind) {
    case Kind::StandardOutput:
        output->m_fd = STDOUT_FILENO;
        return output;
    case Kind::InPlace:
        // Appended to, so that a file behind /dev/stdout keeps what was written before; never
        // created, so that a wrong name under /dev makes no file there.
        output->m_fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        if (output->m_fd < 0) {
            error = systemError(errno);
            return nullptr;
        }
        return output;
    case Kind::ReplacedFile:
        break;
    }
    // A link is kept: what it leads to is replaced.
    QString target = path;
    for (int i = 0; i < kMaxLinksFollowed && QFileInfo(target).isSymLink(); ++i)
        target = QFileInfo(target).symLinkTarget();
    output->m_target = target;
    if (!replaceWith(target, placeholder, reason)) {
        error = systemError(reason);
        return nullptr;
    }
    output->m_fd = createBeside(target, output->m_temporary, reason);
    if (output->m_fd < 0) {
        error = systemError(reason);
        return nullptr;
    }
    return output;
}

int ReportOutput::createBeside(const QString &target, QString &temporary, int &error)
{
    const QFileInfo info(target);
    struct stat existing
    {
    };
    const bool exists = ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    for (int attempt = 0; attempt < kMaxTemporaryNames; ++attempt) {
        temporary = info.absoluteDir().filePath(QStringLiteral(".%1.drova-run.%2.%3")
                                                    .arg(info.fileName())
                                                    .arg(::getpid())
                                                    .arg(attempt));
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

bool ReportOutput::writeAll(int fd, const QByteArray &bytes, int &error)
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

bool ReportOutput::writeBeside(const QString &target,
                               const QByteArray &bytes,
                               QString &temporary,
                               int &error)
{
    const int fd = createBeside(target, temporary, error);
    if (fd < 0)
        return false;
    bool done = writeAll(fd, bytes, error);
    if (done && ::fsync(fd) != 0) {
        error = errno;
        done = false;
    }
    if (::close(fd) != 0 && done) {
        error = errno;
        done = false;
    }
    if (!done)
        ::unlink(QFile::encodeName(temporary).constData());
    return done;
}

bool ReportOutput::replaceWith(const QString &target, const QByteArray &bytes, int &error)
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

ReportOutput::Creation
ReportOutput::createNew(const QString &path, const QByteArray &bytes, QString &error)
{
    QString temporary;
    int reason = 0;
    if (!writeBeside(path, bytes, temporary, reason)) {
        error = systemError(reason);
        return Creation::Failed;
    }
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(path);
    Creation creation = Creation::Created;
    // A link never replaces what is there; a file system without links (FAT) is given the
    // file by a rename once nothing is seen at the path.
    if (::link(from.constData(), to.constData()) != 0) {
        reason = errno;
        if (reason == EEXIST) {
            creation = Creation::Exists;
        } else if (reason != EPERM && reason != ENOTSUP && reason != ENOSYS) {
            creation = Creation::Failed;
        } else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            creation = Creation::Exists;
        } else if (::rename(from.constData(), to.constData()) != 0) {
            reason = errno;
            creation = Creation::Failed;
        }
    }
    ::unlink(from.constData());
    if (creation == Creation::Failed)
        error = systemError(reason);
    return creation;
}

void ReportOutput::fail(const QString &reason, bool readerGone)
{
    if (failed())
        return;
    m_error = reason;
    m_readerGone = readerGone;
}

bool ReportOutput::write(const QByteArray &bytes)
{
    if (failed() || m_finished)
        return false;
    int reason = 0;
    if (!writeAll(m_fd, bytes, reason))
        fail(systemError(reason), reason == EPIPE);
    return !failed();
}

bool ReportOutput::checkReader()
{
    if (failed() || m_finished || m_kind == Kind::ReplacedFile)
        return !failed();
    // A pipe's writing end reads as an error once no reader holds the other end.
    pollfd output{m_fd, POLLOUT, 0};
    if (::poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0)
        fail(systemError(EPIPE), true);
    return !failed();
}

bool ReportOutput::finish()
{
    if (m_finished)
        return !failed();
    m_finished = true;
    if (m_kind == Kind::StandardOutput)
        return !failed();
    int reason = 0;
    if (m_kind == Kind::ReplacedFile && !failed() && ::fsync(m_fd) != 0)
        fail(systemError(errno));
    if (::close(m_fd) != 0 && errno != EINTR)
        fail(systemError(errno));
    m_fd = -1;
    if (m_kind != Kind::ReplacedFile)
        return !failed();
    const QByteArray temporary = QFile::encodeName(m_temporary);
    if (!failed()
        && ::rename(temporary.constData(), QFile::encodeName(m_target).constData()) != 0) {
        reason = errno;
        fail(systemError(reason));
    }
    if (failed())
        ::unlink(temporary.constData());
    m_temporary.clear();
    return !failed();
}

} // namespace drova
